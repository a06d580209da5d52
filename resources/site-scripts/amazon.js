// Amazon product pages: the product's facts, description, details, reviews and questions.
function main() {
  lqAll("[data-action=\"a-expander-toggle\"], .a-expander-prompt").forEach(function (el) {
    var container = el.closest(".a-expander-container");
    if (!container || container.getAttribute("aria-expanded") !== "true") lqClick(el);
  });
  var parts = [];
  var title = lqFirstText("#productTitle, #title");
  if (title) parts.push("# " + title);
  var prices = [];
  lqAll("#corePrice_feature_div .a-offscreen, #corePriceDisplay_desktop_feature_div .a-offscreen, #priceblock_ourprice, #priceblock_dealprice, .priceToPay .a-offscreen").forEach(function (p) {
    var text = lqCollapse(p.textContent);
    if (text && prices.indexOf(text) < 0) prices.push(text);
  });
  if (prices.length) parts.push("Price: " + prices.join(" / "));
  var rating = lqCollapse((lqFirst("#acrPopover .a-icon-alt, [data-hook=\"rating-out-of-text\"]") || {}).textContent || "");
  if (rating) parts.push("Rating: " + rating);
  var count = lqFirstText("#acrCustomerReviewText, [data-hook=\"total-review-count\"]");
  if (count) parts.push("Reviews: " + count);
  var bullets = lqAll("#feature-bullets li, #featurebullets_feature_div li").map(lqText).filter(function (b) { return b.length > 5; });
  if (bullets.length) parts.push("## Key Features", bullets.map(function (b) { return "- " + b; }).join("\n"));
  var description = lqFirstText("#productDescription");
  if (description) parts.push("## Product Description", description);
  var manufacturer = lqFirstText("#aplus, #aplus_feature_div");
  if (manufacturer) parts.push("## From the Manufacturer", lqCut(manufacturer, 5000));
  var details = [];
  lqAll("#productDetails_techSpec_section_1 tr, #productDetails_detailBullets_sections1 tr, #technicalSpecifications_section_1 tr").forEach(function (row) {
    var name = lqCollapse(lqText(lqFirst("th", row)));
    var value = lqCollapse(lqText(lqFirst("td", row)));
    if (name && value) details.push(name + ": " + value);
  });
  lqAll("#detailBullets_feature_div li").forEach(function (li) {
    var spans = lqAll("span.a-list-item > span", li);
    if (spans.length >= 2) {
      var name = lqCollapse(lqText(spans[0])).replace(/[\s:\u200e\u200f]+$/, "");
      var value = lqCollapse(lqText(spans[1]));
      if (name && value) details.push(name + ": " + value);
    }
  });
  if (details.length) parts.push("## Technical Details", details.join("\n"));
  var reviews = lqAll("[data-hook=\"review\"]");
  if (reviews.length) {
    parts.push("## Customer Reviews");
    reviews.slice(0, 20).forEach(function (r) {
      var stars = lqCollapse((lqFirst("[data-hook=\"review-star-rating\"], [data-hook=\"cmps-review-star-rating\"]", r) || {}).textContent || "");
      var heading = lqFirst("[data-hook=\"review-title\"]", r);
      var reviewTitle = heading ? lqCollapse(lqText(lqFirst("span:not(.a-icon-alt):not(.a-letter-space)", heading) || heading)) : "";
      parts.push("### " + stars + " - " + reviewTitle);
      var body = lqFirstText("[data-hook=\"review-body\"]", r);
      if (body) parts.push(body);
    });
  }
  var questions = lqFirstText("#ask-btf_feature_div, #ask_feature_div");
  if (questions) parts.push("## Questions & Answers", lqCut(questions, 3000));
  return lqFinish(parts);
}
