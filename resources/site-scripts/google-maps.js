// Google Maps place pages: the place's facts and its first reviews.
function main() {
  var parts = [];
  var name = lqFirstText("h1.DUwDvf, h1");
  if (name) parts.push("# " + name);
  var rating = lqFirstText("div.F7nice span[aria-hidden=\"true\"], [jsaction*=\"reviewChart\"] span, .fontDisplayLarge");
  if (rating) parts.push("Rating: " + rating);
  var address = lqAttr(lqFirst("button[data-item-id=\"address\"]"), "aria-label").replace(/^Address:\s*/i, "") ||
    lqFirstText("button[data-item-id=\"address\"]");
  if (address) parts.push("Address: " + address);
  var hours = lqAttr(lqFirst("[data-item-id=\"oh\"], div.t39EBf"), "aria-label") || lqFirstText("table.eK4R0e, [aria-label*=\"Hours\"]");
  if (hours) parts.push("Hours: " + lqCollapse(hours));
  var reviews = lqAll("div.jftiEf, [data-review-id]").filter(function (r) {
    return !r.parentElement || !r.parentElement.closest("[data-review-id]");
  });
  if (reviews.length) {
    parts.push("## Reviews");
    reviews.slice(0, 15).forEach(function (r) {
      var body = lqFirstText(".wiI7pd", r) || lqText(r);
      parts.push("- " + lqCut(lqCollapse(body), 500));
    });
  }
  return lqFinish(parts);
}
