// X (Twitter): every post on the page with its author, time and quoted post.
function main() {
  lqAll("[data-testid=\"tweet-text-show-more-link\"]").forEach(lqClick);
  var parts = ["# Tweet"];
  var postText = function (el) {
    if (!el) return "";
    var out = "";
    Array.prototype.forEach.call(el.childNodes, function (node) {
      if (node.nodeType === 3) out += node.data;
      else if (node.nodeType === 1 && node.tagName.toLowerCase() === "a" && /t\.co\//.test(node.getAttribute("href") || "")) {
        out += String(node.textContent || "").replace(/\u2026$/, "");
      } else if (node.nodeType === 1 && node.tagName.toLowerCase() === "img") out += lqAttr(node, "alt");
      else if (node.nodeType === 1) out += postText(node);
    });
    return out;
  };
  lqAll("article[data-testid=\"tweet\"]").forEach(function (tweet) {
    var author = lqFirstText("[data-testid=\"User-Name\"]", tweet).split("\n")[0];
    var time = lqFirst("time", tweet);
    parts.push("**" + author + "**" + " \u00b7 " + (time ? lqAttr(time, "datetime") || lqText(time) : ""));
    var texts = lqAll("[data-testid=\"tweetText\"]", tweet);
    if (texts.length) parts.push(postText(texts[0]).trim());
    if (texts.length > 1) parts.push("> Quoted: " + postText(texts[1]).trim());
  });
  return lqFinish(parts);
}
