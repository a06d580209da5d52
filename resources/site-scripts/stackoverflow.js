// Stack Overflow and the Stack Exchange sites: the question, its comments and every answer.
function main() {
  lqClickAll(".js-show-link.comments-link, .js-show-link");
  var comments = function (post) {
    return lqAll(".comment-copy", post).map(lqText).filter(Boolean);
  };
  var parts = [];
  var title = lqFirstText("#question-header h1, h1[itemprop=\"name\"]");
  if (title) parts.push("# " + title);
  var question = lqFirst("#question, .question");
  if (question) {
    var votes = lqFirstText(".js-vote-count", question);
    if (votes) parts.push("Votes: " + votes);
    parts.push("## Question", lqFirstText(".s-prose, .post-text", question));
    var tags = lqAll(".post-tag", question).map(lqText).filter(Boolean);
    if (tags.length) parts.push("Tags: " + tags.join(", "));
    var qc = comments(question);
    if (qc.length) parts.push("### Comments on Question", qc.map(function (c) { return "- " + c; }).join("\n"));
  }
  var answers = lqAll("#answers .answer, .answer");
  if (answers.length) {
    parts.push("## Answers (" + answers.length + ")");
    answers.forEach(function (a, i) {
      var accepted = a.classList.contains("accepted-answer") || !!lqFirst(".js-accepted-answer-indicator:not(.d-none)", a);
      parts.push("### Answer " + (i + 1) + " [" + lqFirstText(".js-vote-count", a) + " votes]" + (accepted ? " \u2713 Accepted" : ""));
      parts.push(lqFirstText(".s-prose, .post-text", a));
      var ac = comments(a);
      if (ac.length) parts.push("Comments:", ac.map(function (c) { return "  - " + c; }).join("\n"));
    });
  }
  return lqFinish(parts);
}
