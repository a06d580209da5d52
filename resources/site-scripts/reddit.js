// Reddit, new and old designs: the post and its comment tree.
function main() {
  lqAll("button, [role=\"button\"]").forEach(function (el) {
    if (/^(read more|more replies|\d+ more repl(y|ies)|view more comments)/i.test(lqText(el))) lqClick(el);
  });
  lqAll(".morecomments a, .expand-post").forEach(lqClick);
  var parts = [];
  var post = lqFirst("shreddit-post");
  var comments = [];
  if (post) {
    parts.push("# " + (lqAttr(post, "post-title") || lqFirstText("h1, [slot=\"title\"]")));
    var body = lqFirstText("[slot=\"text-body\"], [property=\"schema:articleBody\"]", post);
    if (body) parts.push(body);
    var byline = "by u/" + lqAttr(post, "author");
    if (lqAttr(post, "score")) byline += " | " + lqAttr(post, "score") + " points";
    parts.push(byline);
    lqAll("shreddit-comment").forEach(function (c) {
      var depth = Math.min(Number(lqAttr(c, "depth")) || 0, 4);
      var text = lqCut(lqFirstText("[slot=\"comment\"], [id$=\"-comment-rtjson-content\"]", c), 2000);
      comments.push({depth: depth, author: lqAttr(c, "author"), score: lqAttr(c, "score"), text: text});
    });
  } else {
    var thing = lqFirst("#siteTable .thing.link");
    parts.push("# " + lqFirstText("a.title", thing || document));
    var oldBody = lqFirstText(".expando .usertext-body, .usertext-body", thing || document);
    if (oldBody) parts.push(oldBody);
    lqAll(".commentarea .thing.comment").forEach(function (c) {
      var depth = 0;
      for (var p = c.parentElement; p; p = p.parentElement) {
        if (p.classList && p.classList.contains("comment")) depth++;
      }
      comments.push({
        depth: Math.min(depth, 4),
        author: lqFirstText(".author", c),
        score: lqFirstText(".score.unvoted, .score", c),
        text: lqFirstText(".usertext-body", c),
      });
    });
  }
  if (comments.length) {
    parts.push("## Comments (" + comments.length + ")");
    comments.forEach(function (c) {
      var indent = "  ".repeat(c.depth);
      parts.push(indent + "**" + c.author + "** " + c.score);
      c.text.split("\n").forEach(function (line) { if (line.trim()) parts.push(indent + line.trim()); });
    });
  }
  return lqFinish(parts);
}
