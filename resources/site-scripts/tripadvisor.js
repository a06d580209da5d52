// Tripadvisor: the place, its rating and its first reviews.
function main() {
  lqAll("button, [role=\"button\"], span[role=\"button\"]").forEach(function (el) {
    if (/^\s*(read )?more\s*$/i.test(lqText(el))) lqClick(el);
  });
  var parts = [];
  var title = lqFirstText("h1[data-automation=\"mainH1\"], h1");
  if (title) parts.push("# " + title);
  var rating = lqFirstText("[data-automation=\"bubbleRatingValue\"], [data-automation=\"reviewsOverviewSections\"] .biGQs");
  if (rating) parts.push("Rating: " + lqCollapse(rating));
  var reviews = lqAll("[data-automation=\"reviewCard\"], [data-test-target=\"HR_CC_CARD\"], .review-container");
  if (reviews.length) {
    parts.push("## Reviews");
    reviews.slice(0, 20).forEach(function (r) { parts.push("---", lqCut(lqText(r), 1000)); });
  }
  return lqFinish(parts);
}
