// YouTube videos, Shorts and Music: playback state, the video's facts, its player data, the
// description, chapters, transcript, live chat, comments and related videos.
function lqYoutubePlayerData() {
  try {
    if (window.ytInitialPlayerResponse) return window.ytInitialPlayerResponse;
  } catch (e) {
    // Fall through to the page's script text.
  }
  var found = null;
  lqAll("script").some(function (s) {
    var m = /ytInitialPlayerResponse\s*=\s*(\{[\s\S]*?\});\s*(?:var|<\/script>|$)/.exec(s.textContent || "");
    if (!m) return false;
    try {
      found = JSON.parse(m[1]);
    } catch (e) {
      found = null;
    }
    return !!found;
  });
  return found;
}

function main() {
  lqAll("tp-yt-paper-button#expand, #description-inline-expander #expand, #expand").forEach(lqClick);
  lqOpenTranscript();
  lqAll("#more-replies button, ytd-button-renderer#more-replies button").forEach(lqClick);
  var shorts = location.pathname.toLowerCase().indexOf("/shorts") === 0;
  var parts = lqPlaybackState("Video Playback State").concat(lqCurrentCaption(".ytp-caption-segment"));
  var title = lqFirstText("h1.ytd-watch-metadata, #title h1, h1");
  if (title) parts.push("# " + title);
  var channel = lqFirstText("ytd-channel-name#channel-name a, #owner #channel-name a, #channel-name");
  if (channel) parts.push("Channel: " + channel);
  var subscribers = lqFirstText("#owner-sub-count");
  if (subscribers) parts.push("Subscribers: " + subscribers);
  var info = lqFirstText("#info-container #info, ytd-watch-info-text #info");
  if (info) parts.push(lqCollapse(info));
  var likes = lqAttr(lqFirst("like-button-view-model button, #segmented-like-button button"), "aria-label") ||
    lqFirstText("like-button-view-model button, #segmented-like-button button");
  if (likes) parts.push("Likes: " + likes);
  var data = lqYoutubePlayerData();
  var details = data && data.videoDetails;
  if (details) {
    var facts = ["videoId: " + details.videoId, "length: " + lqTime(Number(details.lengthSeconds)),
      "views: " + details.viewCount, "author: " + details.author];
    if (details.isLiveContent || details.isLive) facts.push("LIVE");
    parts.push("## Video Metadata", facts.join("\n"));
    if (details.keywords && details.keywords.length) parts.push("Tags: " + details.keywords.slice(0, 30).join(", "));
    var apiDescription = String(details.shortDescription || "");
    if (apiDescription && (!shorts || apiDescription.length > 200)) {
      parts.push("## Description (from API)", lqCut(apiDescription, 8000));
    }
    var tracks = (((data.captions || {}).playerCaptionsTracklistRenderer || {}).captionTracks || []);
    if (tracks.length) {
      parts.push("Available Captions: " + tracks.slice(0, 10).map(function (t) {
        var name = (t.name && (t.name.simpleText || (t.name.runs || []).map(function (r) { return r.text; }).join(""))) || t.languageCode;
        return name + (t.kind === "asr" ? " (auto)" : "");
      }).join(", "));
    }
    var micro = (data.microformat || {}).playerMicroformatRenderer || {};
    if (micro.category) parts.push("Category: " + micro.category);
    if (micro.publishDate) parts.push("Published: " + micro.publishDate);
    if (micro.uploadDate) parts.push("Uploaded: " + micro.uploadDate);
  }
  var description = lqFirstText("#description-inline-expander, ytd-text-inline-expander, #description");
  if (description.length > 20) parts.push("## Description", lqCut(description, 12000));
  var chapters = lqAll("ytd-macro-markers-list-item-renderer").map(function (c) {
    return lqCollapse(lqFirstText("#time", c) + " " + lqFirstText("h4", c));
  }).filter(Boolean);
  if (chapters.length) parts.push("## Chapters", chapters.join("\n"));
  var transcript = lqAll("ytd-transcript-segment-renderer").map(function (seg) {
    return lqCollapse(lqFirstText(".segment-timestamp", seg) + " " + lqFirstText(".segment-text", seg));
  }).filter(Boolean);
  if (transcript.length) parts.push("## Transcript", transcript.join("\n"));
  var chat = lqAll("yt-live-chat-text-message-renderer").map(function (m) {
    return lqFirstText("#author-name", m) + ": " + lqFirstText("#message", m);
  });
  if (chat.length) {
    var recent = chat.slice(-50);
    parts.push("## Live Chat (recent " + recent.length + ")", recent.join("\n"));
  }
  var comments = lqAll("ytd-comment-thread-renderer, ytd-comment-view-model").slice(0, 50).map(function (c) {
    return "**" + lqFirstText("#author-text", c) + "**: " + lqFirstText("#content-text", c);
  });
  if (comments.length) parts.push("## Comments (" + comments.length + " visible)", comments.join("\n"));
  var related = lqAll("ytd-compact-video-renderer, yt-lockup-view-model").slice(0, 15).map(function (v) {
    return "- " + lqCollapse(lqFirstText("#video-title, h3", v));
  });
  if (related.length) parts.push("## Related Videos", related.join("\n"));
  return lqFinish(parts);
}
