// Google search results: the answer boxes, the results, the question box and related searches.
function main() {
  if (location.pathname.toLowerCase().indexOf("/search") !== 0) return lqBodyText();
  lqAll("[jsname=\"Cpkphb\"] [aria-expanded=\"false\"], .related-question-pair [aria-expanded=\"false\"]").forEach(lqClick);
  var parts = [];
  var query = lqAttr(lqFirst("textarea[name=\"q\"], input[name=\"q\"]"), "value") ||
    String((lqFirst("textarea[name=\"q\"], input[name=\"q\"]") || {}).value || "") ||
    (new URLSearchParams(location.search).get("q") || "");
  parts.push("# Search: " + query);
  var featured = lqFirstText(".xpdopen .hgKElc, .IZ6rdc, [data-attrid=\"wa:/description\"], .kp-blk .LGOjhe");
  if (featured) parts.push("## Featured Answer", featured);
  var panel = lqFirstText("#rhs .kp-wholepage, #rhs, .kp-wholepage");
  if (panel) parts.push("## Knowledge Panel", lqCut(panel, 2000));
  var results = lqAll("#search .g, #rso > div .MjjYud").filter(function (r) {
    return lqFirst("h3", r) && !(r.parentElement && r.parentElement.closest("#search .g"));
  });
  if (results.length) {
    parts.push("## Search Results");
    results.forEach(function (r, i) {
      parts.push("### " + (i + 1) + ". " + lqFirstText("h3", r));
      var link = lqFirst("a[href]", r);
      var href = link ? link.href : "";
      if (href.indexOf("http") === 0) parts.push(href);
      var snippet = lqFirstText(".VwiC3b, [data-sncf], .IsZvec", r);
      if (snippet) parts.push(snippet);
    });
  }
  var questions = lqAll(".related-question-pair, [jsname=\"Cpkphb\"]");
  if (questions.length) {
    parts.push("## People Also Ask");
    questions.forEach(function (q) {
      var question = lqAttr(q, "data-q") || lqFirstText("[role=\"button\"], .CSkcDe", q);
      if (question) parts.push("Q: " + question);
      var answer = lqFirstText(".hgKElc, .wDYxhc, [data-attrid]", q);
      if (answer) parts.push("A: " + answer);
    });
  }
  var related = lqAll("#botstuff a .s75CSd, .k8XOCe, #bres a").map(lqText).filter(Boolean);
  if (related.length) {
    parts.push("## Related Searches");
    related.forEach(function (r) { parts.push("- " + r); });
  }
  return lqFinish(parts);
}
