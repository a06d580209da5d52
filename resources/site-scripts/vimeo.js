// Vimeo: playback state, the video's facts, description and comments.
function main() {
  var parts = lqPlaybackState("Video Playback State");
  var title = lqFirstText("h1");
  if (title) parts.push("# " + title);
  var creator = lqFirstText("[data-testid=\"creator-name\"], .clip_info-subline--byline a, a[href][class*=\"Owner\"]");
  if (creator) parts.push("Creator: " + creator);
  var stats = lqAll("[data-testid=\"clip-stats\"] span, .clip_info-subline--stats span, [class*=\"Stats\"] li").map(lqText).filter(Boolean);
  if (stats.length) parts.push(stats.join(" \u00b7 "));
  var description = lqFirstText("[data-testid=\"clip-description\"], .clip_details-description, [class*=\"Description\"]");
  if (description) parts.push("## Description", lqCut(description, 8000));
  var comments = lqAll("[data-testid=\"comment\"], .comment, li[class*=\"Comment\"]").slice(0, 30);
  if (comments.length) {
    parts.push("## Comments (" + comments.length + ")");
    comments.forEach(function (c) {
      parts.push("**" + lqFirstText("[data-testid=\"comment-author\"], .comment_author, a", c) + "**: " +
        lqFirstText("[data-testid=\"comment-text\"], .comment_text, p", c));
    });
  }
  return lqFinish(parts);
}
