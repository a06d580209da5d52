// Wikipedia and the Wikimedia sites: the infobox as a summary, then the article in order without
// its contents box, references, navigation boxes and categories.
var LQ_WIKI_SKIPPED = ["toc", "reflist", "references", "navbox", "catlinks", "mw-empty-elt"];

function main() {
  lqAll(".mw-collapsible-toggle, .collapsible-toggle").forEach(lqClick);
  lqAll(".mw-collapsible").forEach(function (el) { el.classList.remove("mw-collapsed"); });
  var parts = [];
  var title = lqFirst("#firstHeading, .mw-page-title-main");
  if (title) parts.push("# " + lqText(title));
  var infobox = lqFirst(".infobox, .vcard");
  if (infobox) {
    parts.push("\n## Summary");
    lqAll("tr", infobox).forEach(function (row) {
      var label = lqText(lqFirst("th", row));
      var value = lqText(lqFirst("td", row));
      if (label && value) parts.push(label + ": " + value);
    });
  }
  // The parser output first: #bodyContent contains it, so in document order it would always win
  // and its direct children are only wrappers.
  var content = lqFirst("#mw-content-text .mw-parser-output, #bodyContent");
  if (content) {
    Array.prototype.forEach.call(content.children, function (el) {
      if (el.id === "toc" || LQ_WIKI_SKIPPED.some(function (c) { return el.classList.contains(c); })) return;
      // Current pages wrap each heading in div.mw-heading, beside its edit link.
      var wrapped = el.classList.contains("mw-heading") ? lqFirst("h2, h3, h4", el) : null;
      var tag = (wrapped || el).tagName.toLowerCase();
      var heading = {h2: "\n## ", h3: "\n### ", h4: "\n#### "}[tag];
      if (heading) {
        parts.push(heading + lqText(wrapped || el).replace(/\[edit\]/g, "").trim());
      } else if (tag === "p") {
        var text = lqText(el);
        if (text) parts.push(text);
      } else if (tag === "ul" || tag === "ol") {
        lqAll("li", el).forEach(function (li) { parts.push("- " + lqText(li)); });
      } else if (tag === "table" && !el.classList.contains("infobox")) {
        parts = parts.concat(lqTableRows(el));
      }
    });
  }
  return lqFinish(parts);
}
