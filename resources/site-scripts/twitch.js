// Twitch: stream playback state, the stream's facts, the about panel and the recent chat.
function main() {
  var parts = lqPlaybackState("Stream Playback State");
  var title = lqFirstText("[data-a-target=\"stream-title\"], h2[data-a-target=\"stream-title\"]");
  if (title) parts.push("# " + title);
  var channel = lqFirstText("h1.tw-title, [data-a-target=\"stream-info-card-component--channel-name\"], h1");
  if (channel) parts.push("Channel: " + channel);
  var category = lqFirstText("[data-a-target=\"stream-game-link\"]");
  if (category) parts.push("Category: " + category);
  var tags = lqAll("[data-a-target=\"stream-info-card-component--tags\"] a, .tw-tag, [class*=\"ScTag\"]").map(lqText).filter(Boolean);
  if (tags.length) parts.push("Tags: " + tags.join(", "));
  var viewers = lqFirstText("[data-a-target=\"animated-channel-viewers-count\"], [data-a-target=\"channel-viewers-count\"]");
  if (viewers) parts.push("Viewers: " + viewers);
  var about = lqFirstText("[data-a-target=\"about-panel\"], .about-section, .channel-panels-container");
  if (about) parts.push("## About", lqCut(about, 5000));
  var chat = lqAll(".chat-line__message, [data-a-target=\"chat-line-message\"]").map(function (m) {
    return lqFirstText(".chat-author__display-name", m) + ": " + lqFirstText("[data-a-target=\"chat-line-message-body\"], .message", m);
  });
  if (chat.length) {
    var recent = chat.slice(-80);
    parts.push("## Live Chat (recent " + recent.length + ")", recent.join("\n"));
  }
  return lqFinish(parts);
}
