// Stripe documentation: every tab's content, then the page's structure.
function main() {
  lqClickAll("[role=\"tab\"]");
  var root = lqFirst("main article, main, article, #main-content") || document.body;
  var parts = [];
  var title = lqFirstText("h1", root) || lqFirstText("h1");
  if (title) parts.push("# " + title);
  return lqFinish(parts.concat(lqBlocks(root, {
    headings: {h2: "## ", h3: "### ", h4: "#### "}, code: true, codeLanguage: true, tables: true, lists: true,
  })));
}
