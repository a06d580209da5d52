// Loom recordings: playback state, title, creator, transcript, summary and comments.
function main() {
  var parts = lqPlaybackState("Video Playback State");
  var title = lqFirstText("h1, [data-testid=\"video-title\"]");
  if (title) parts.push("# " + title);
  var creator = lqFirstText("[data-testid=\"video-owner-name\"], [class*=\"owner-name\"]");
  if (creator) parts.push("Creator: " + creator);
  var transcript = lqAll("[data-testid=\"transcript-row\"], [class*=\"transcript-row\"]").map(function (row) {
    return lqCollapse(lqFirstText("[data-testid=\"transcript-time\"], time", row) + " " +
      lqFirstText("[data-testid=\"transcript-text\"], p", row));
  }).filter(Boolean);
  if (transcript.length) parts.push("## Transcript", transcript.join("\n"));
  var summary = lqFirstText("[data-testid=\"video-summary\"], [class*=\"summary\"]");
  if (summary) parts.push("## Summary", lqCut(summary, 5000));
  var comments = lqAll("[data-testid=\"comment\"], [class*=\"comment-item\"]").slice(0, 30);
  if (comments.length) {
    parts.push("## Comments (" + comments.length + ")");
    comments.forEach(function (c) { parts.push(lqCut(lqText(c), 1000)); });
  }
  return lqFinish(parts);
}
