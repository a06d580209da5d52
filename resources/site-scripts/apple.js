// Apple's product pages: the sections with their text and tables, then every tab panel.
function main() {
  lqAll("button[aria-expanded=\"false\"]").forEach(lqClick);
  var parts = [];
  var title = lqFirstText("h1");
  if (title) parts.push("# " + title);
  var price = lqFirstText("[data-autom*=\"price\"], .rc-prices-fullprice, .price-point, [class*=\"price\"]");
  if (price) parts.push("Price: " + lqCollapse(price));
  lqAll("main section, section").forEach(function (section) {
    if (section.parentElement && section.parentElement.closest("section")) return;
    if (section.closest("[role=\"tabpanel\"]")) return;
    var heading = lqFirstText("h2, h3", section);
    var body = lqBlocks(section, {lists: true, tables: true, minLength: 10}).filter(function (line) {
      return line !== heading;
    });
    if (heading && body.length) parts.push("## " + heading, body.join("\n"));
  });
  var panels = lqAll("[role=\"tabpanel\"]").map(lqText).filter(Boolean);
  if (panels.length) parts.push("## Tab Content", panels.join("\n\n"));
  return lqFinish(parts);
}
