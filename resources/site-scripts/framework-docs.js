// Framework documentation (React, Next.js, Vue, Angular, Svelte, MDN): every tab's content, then the
// page with inline code kept in backticks.
function main() {
  lqClickAll("[role=\"tab\"]");
  var root = lqFirst("main article, article, main, #content") || document.body;
  var parts = [];
  var title = lqFirstText("h1", root) || lqFirstText("h1");
  if (title) parts.push("# " + title);
  return lqFinish(parts.concat(lqBlocks(root, {
    headings: {h2: "## ", h3: "### ", h4: "#### "}, code: true, quotes: true, tables: true, lists: true,
    inlineCode: true,
  })));
}
