// Listing pages (stays, homes, businesses), one instance per service with its own selectors:
// LQ.expand, LQ.title, LQ.description, LQ.amenities and LQ.reviews.
function main(settings) {
  lqAll(settings.expand).forEach(lqClick);
  var parts = [];
  var title = lqFirstText(settings.title);
  if (title) parts.push("# " + title);
  var price = lqFirstText("[data-testid*=\"price\" i], [itemprop=\"price\"], [class*=\"price\" i]");
  if (price) parts.push("Price: " + lqCollapse(price));
  var description = lqAll(settings.description).map(lqText).filter(Boolean).join("\n");
  if (description) parts.push("## Description", description);
  var amenities = lqAll(settings.amenities).map(function (a) { return lqCollapse(lqText(a)); }).filter(Boolean);
  if (amenities.length) parts.push("## Amenities", amenities.map(function (a) { return "- " + a; }).join("\n"));
  var reviews = lqAll(settings.reviews).map(lqText).filter(Boolean);
  if (reviews.length) {
    parts.push("## Reviews (" + reviews.length + ")");
    reviews.slice(0, 20).forEach(function (r) { parts.push("---", lqCut(r, 1000)); });
  }
  return lqFinish(parts);
}
