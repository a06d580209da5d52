// Coursera lectures and course-learning pages: playback state, transcript and reading.
function main() {
  lqOpenTranscript();
  var parts = lqPlaybackState("Lecture Playback State");
  var title = lqFirstText("h1");
  if (title) parts.push("# " + title);
  var course = lqFirstText("[data-e2e=\"course-name\"], [class*=\"course-name\"], nav[aria-label=\"Breadcrumbs\"] li:first-child");
  if (course) parts.push("Course: " + course);
  var phrases = lqAll(".rc-Phrase, [data-testid=\"phrase\"]").map(lqText).filter(Boolean);
  if (phrases.length) {
    // Phrases are short; they are joined into lines flushed as soon as a line exceeds 200 characters.
    var lines = [];
    var line = "";
    phrases.forEach(function (p) {
      line = line ? line + " " + p : p;
      if (line.length > 200) {
        lines.push(line);
        line = "";
      }
    });
    if (line) lines.push(line);
    parts.push("## Transcript", lines.join("\n"));
  }
  var reading = lqAll(".rc-CML p, .rc-CML li, [data-testid=\"cml-viewer\"] p").slice(0, 20).map(function (el) {
    return lqCut(lqText(el), 500);
  }).filter(Boolean);
  if (reading.length) parts.push("## Reading", reading.join("\n"));
  return lqFinish(parts);
}
