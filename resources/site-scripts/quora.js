// Quora questions: the question and its first answers.
function main() {
  lqAll("button, [role=\"button\"], .qt_read_more").forEach(function (el) {
    if (/^\s*(\(more\)|more|continue reading)\s*$/i.test(lqText(el))) lqClick(el);
  });
  var parts = [];
  var question = lqFirstText(".puppeteer_test_question_title, h1");
  if (question) parts.push("# " + question);
  var answers = lqAll(".dom_annotate_question_answer_item_0, [class*=\"dom_annotate_question_answer_item\"], .puppeteer_test_answer_content").filter(function (a) {
    return !(a.parentElement && a.parentElement.closest("[class*=\"dom_annotate_question_answer_item\"]"));
  });
  if (answers.length) {
    parts.push("## Answers (" + answers.length + ")");
    answers.slice(0, 15).forEach(function (a, i) {
      var content = lqFirst(".puppeteer_test_answer_content", a) || a;
      parts.push("### Answer " + (i + 1), lqCut(lqText(content), 3000));
    });
  }
  return lqFinish(parts);
}
