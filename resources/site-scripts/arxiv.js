// arXiv papers: the abstract page's title, authors and abstract, and the HTML paper's sections.
function main() {
  var parts = [];
  var title = lqFirstText("h1.title, h1.ltx_title_document, h1").replace(/^Title:\s*/, "");
  if (title) parts.push("# " + title);
  var authors = lqFirstText(".authors, .ltx_authors").replace(/^Authors:\s*/, "");
  if (authors) parts.push("Authors: " + lqCollapse(authors));
  var abstract = lqFirstText("blockquote.abstract, .ltx_abstract").replace(/^Abstract:\s*/, "");
  if (abstract) parts.push("## Abstract", abstract);
  var paper = lqFirst(".ltx_page_content, .ltx_document");
  if (paper) {
    lqAll("h2, h3, .ltx_para > p, .ltx_theorem, .ltx_equation, table.ltx_equation", paper).forEach(function (el) {
      if (el.closest(".ltx_abstract")) return;
      var tag = el.tagName.toLowerCase();
      var text = lqCollapse(lqText(el));
      if (tag === "h2" || tag === "h3") {
        if (text) parts.push("## " + text);
      } else if (el.parentElement && el.parentElement.closest(".ltx_theorem")) {
        return;
      } else if (text.length > 10) {
        parts.push(text);
      }
    });
  }
  return lqFinish(parts);
}
