// Playback state of the page's media: the main video for the video services, every media element
// for the generic script.

// The playing video, else the largest one, else none.
function lqMainVideo() {
  var videos = lqAll("video");
  var playing = videos.filter(function (v) { return !v.paused; });
  if (playing.length) return playing[0];
  var best = null;
  var bestArea = -1;
  videos.forEach(function (v) {
    var area = (v.clientWidth || 0) * (v.clientHeight || 0);
    if (area > bestArea) {
      best = v;
      bestArea = area;
    }
  });
  return best;
}

function lqPlaybackFacts(media) {
  var facts = ["currentTime=" + lqTime(media.currentTime), "duration=" + lqTime(media.duration)];
  facts.push(media.paused ? "paused" : "playing");
  if (media.muted) facts.push("muted");
  if (media.playbackRate !== 1) facts.push("playbackRate=" + media.playbackRate + "x");
  if (media.videoWidth && media.videoHeight) facts.push("resolution=" + media.videoWidth + "x" + media.videoHeight);
  return facts;
}

// The heading and one line of facts about the main video; nothing without a video.
function lqPlaybackState(heading) {
  var video = lqMainVideo();
  return video ? ["## " + heading, lqPlaybackFacts(video).join(", ")] : [];
}

function lqActiveCueTexts(media) {
  var texts = [];
  Array.prototype.forEach.call(media.textTracks || [], function (track) {
    if (track.mode !== "showing" && track.mode !== "hidden") return;
    Array.prototype.forEach.call(track.activeCues || [], function (cue) {
      if (cue.text) texts.push(cue.text);
    });
  });
  return texts;
}

// The caption on screen: the service's own caption element, else the main video's active cues.
function lqCurrentCaption(selector) {
  var shown = selector ? lqAll(selector).map(lqText).filter(Boolean).join(" ") : "";
  if (!shown) {
    var video = lqMainVideo();
    shown = video ? lqActiveCueTexts(video).join(" ") : "";
  }
  return shown ? ["Current Caption: \"" + shown + "\""] : [];
}

// "## Media Elements (n)" and a line per element, at most six, with its showing or hidden captions.
function lqMediaBlock() {
  var media = lqAll("video, audio");
  if (!media.length) return "";
  var lines = ["## Media Elements (" + media.length + ")"];
  media.slice(0, 6).forEach(function (m, i) {
    var kind = m.tagName.toLowerCase();
    var facts = lqPlaybackFacts(m);
    if (kind !== "video") {
      facts = facts.filter(function (f) { return f.indexOf("resolution=") !== 0; });
    } else if (facts.every(function (f) { return f.indexOf("resolution=") !== 0; })) {
      facts.push("resolution=" + (m.videoWidth || 0) + "x" + (m.videoHeight || 0));
    }
    var src = m.currentSrc || lqAttr(m, "src");
    if (src && src.length < 300) facts.push("src=" + src);
    var poster = lqAttr(m, "poster");
    if (poster && poster.length < 300) facts.push("poster=" + poster);
    var title = lqAttr(m, "title") || lqAttr(m, "aria-label");
    if (title) facts.push("title=\"" + title + "\"");
    lines.push("#" + (i + 1) + " <" + kind + "> " + facts.join(", "));
    Array.prototype.forEach.call(m.textTracks || [], function (track, t) {
      if (track.mode !== "showing" && track.mode !== "hidden") return;
      var cues = Array.prototype.map.call(track.activeCues || [], function (cue) { return "\"" + cue.text + "\""; });
      if (cues.length) lines.push("  caption[" + (track.label || track.language || t) + "]: " + cues.join(" "));
    });
  });
  return lines.join("\n");
}
