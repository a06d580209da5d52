// News articles, one instance per publication with the selector of its article body in
// LQ.container.
function main(settings) {
  var parts = [];
  var headline = lqFirstText("h1[data-testid=\"headline\"], h1");
  if (headline) parts.push("# " + headline);
  var byline = lqFirstText("[data-testid=\"byline\"], .byline, [class*=\"byline\" i], [rel=\"author\"]");
  if (byline) parts.push(lqCollapse(byline));
  var date = lqMachineDate(lqFirst("time, meta[property=\"article:published_time\"]"));
  if (date) parts.push("Date: " + date);
  var container = lqFirst(settings.container);
  if (container) {
    parts = parts.concat(lqBlocks(container, {
      headings: {h2: "## ", h3: "### "}, quotes: true, lists: true, captions: true,
    }));
  }
  return lqFinish(parts);
}
