// Hacker News: a story with its comment tree, or the story list of the front and news pages.
function main() {
  var parts = [];
  var path = location.pathname.toLowerCase();
  var title = lqFirst(".fatitem .titleline > a, .fatitem .titleline a");
  if (title && path !== "/" && path !== "/news") {
    parts.push("# " + lqText(title));
    var url = title.href || "";
    if (url.indexOf("http") === 0 && url.indexOf(location.host) < 0) parts.push("URL: " + url);
    var subtext = lqFirstText(".fatitem .subtext, .fatitem .subline");
    if (subtext) parts.push(lqCollapse(subtext));
    var text = lqFirstText(".fatitem .toptext");
    if (text) parts.push(text);
    var comments = lqAll("tr.athing.comtr");
    parts.push("## Comments (" + comments.length + ")");
    comments.forEach(function (row) {
      var width = Number(lqAttr(lqFirst("td.ind img", row), "width")) ||
        Number(lqAttr(lqFirst("td.ind", row), "indent")) * 40 || 0;
      var pad = "  ".repeat(Math.min(Math.floor(width / 40), 6));
      parts.push(pad + "**" + lqFirstText(".hnuser", row) + "** " + lqFirstText(".age", row));
      lqFirstText(".commtext", row).split("\n").forEach(function (line) {
        if (line.trim()) parts.push(pad + line.trim());
      });
    });
  } else {
    parts.push("# Hacker News");
    lqAll("tr.athing").forEach(function (row, i) {
      var link = lqFirst(".titleline > a", row);
      if (!link) return;
      var sub = row.nextElementSibling ? lqCollapse(lqFirstText(".subtext", row.nextElementSibling)) : "";
      var rank = lqFirstText(".rank", row).replace(/\.$/, "") || String(i + 1);
      parts.push(rank + ". " + lqText(link) + " (" + link.href + ")" + (sub ? "\n   " + sub : ""));
    });
  }
  return lqFinish(parts);
}
