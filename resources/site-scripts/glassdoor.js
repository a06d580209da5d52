// Glassdoor company pages: the company, its rating and its first reviews.
function main() {
  var parts = [];
  var company = lqFirstText("[data-test=\"employer-name\"], h1");
  if (company) parts.push("# " + company);
  var rating = lqFirstText("[data-test=\"rating-info\"], [data-test=\"rating\"], [class*=\"ratingNum\"]");
  if (rating) parts.push("Rating: " + lqCollapse(rating));
  var reviews = lqAll("[data-test=\"review-details-container\"], li[id^=\"empReview\"], [class*=\"review-details\"]").filter(function (r) {
    return !(r.parentElement && r.parentElement.closest("[data-test=\"review-details-container\"], li[id^=\"empReview\"]"));
  });
  if (reviews.length) {
    parts.push("## Reviews");
    reviews.slice(0, 15).forEach(function (r) { parts.push("---", lqCut(lqText(r), 1500)); });
  }
  return lqFinish(parts);
}
