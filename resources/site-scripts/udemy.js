// Udemy lectures: playback state, the lecture's facts, caption, transcript, curriculum and
// description.
function main() {
  lqOpenTranscript();
  var parts = lqPlaybackState("Lecture Playback State");
  var title = lqFirstText("[data-purpose=\"lecture-title\"], .ud-heading-xl, h1");
  if (title) parts.push("# " + title);
  var course = lqFirstText("[data-purpose=\"course-header-title\"], header h1 a, [class*=\"course-title\"]");
  if (course) parts.push("Course: " + course);
  var instructor = lqFirstText("[data-purpose=\"instructor-name-top\"] a, [class*=\"instructor\"] a");
  if (instructor) parts.push("Instructor: " + instructor);
  parts = parts.concat(lqCurrentCaption("[data-purpose=\"captions-cue-text\"]"));
  var transcript = lqAll("[data-purpose=\"transcript-cue\"]").map(lqText).filter(Boolean);
  if (transcript.length) parts.push("## Transcript", transcript.join("\n"));
  var curriculum = lqAll("[data-purpose^=\"curriculum-item\"]").slice(0, 40).map(function (item) {
    return "- " + lqCollapse(lqText(item));
  });
  if (curriculum.length) parts.push("## Course Curriculum", curriculum.join("\n"));
  var description = lqFirstText("[data-purpose=\"lecture-description\"], [class*=\"lecture-description\"]");
  if (description) parts.push("## Lecture Description", lqCut(description, 5000));
  return lqFinish(parts);
}
