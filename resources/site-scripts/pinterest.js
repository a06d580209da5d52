// Pinterest pins: title, description and comments.
function main() {
  var parts = [];
  var title = lqFirstText("[data-test-id=\"pinTitle\"] h1, h1");
  if (title) parts.push("# " + title);
  var description = lqFirstText("[data-test-id=\"truncated-description\"], [data-test-id=\"pin-description\"], [data-test-id=\"description\"]");
  if (description) parts.push(description);
  var comments = lqAll("[data-test-id=\"comment-item\"], [data-test-id=\"commentThread-comment\"]").map(function (c) {
    return "- " + lqCollapse(lqText(c));
  });
  if (comments.length) parts.push("## Comments", comments.join("\n"));
  return lqFinish(parts);
}
