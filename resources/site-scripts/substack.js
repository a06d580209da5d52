// Substack posts: title, subtitle, author and date, then the post body.
function main() {
  var parts = [];
  var title = lqFirstText("h1.post-title, h1");
  if (title) parts.push("# " + title);
  var subtitle = lqFirstText("h3.subtitle, .subtitle");
  if (subtitle) parts.push("*" + subtitle + "*");
  var author = lqFirstText(".byline-names a, [class*=\"profile-hover-card-target\"] a, a[href*=\"/@\"]");
  if (author) parts.push("Author: " + author);
  var date = lqMachineDate(lqFirst("time, .post-date, meta[property=\"article:published_time\"]"));
  if (date) parts.push("Date: " + date);
  var body = lqFirst(".available-content .body, .body.markup, .available-content") || document.body;
  return lqFinish(parts.concat(lqBlocks(body, {
    headings: {h1: "## ", h2: "## ", h3: "### ", h4: "#### "}, code: true, quotes: true, lists: true, images: true,
  })));
}
