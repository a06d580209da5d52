// Coursera course, specialization and degree pages: title, about and syllabus.
function main() {
  var parts = [];
  var title = lqFirstText("h1");
  if (title) parts.push("# " + title);
  var about = lqFirstText("#about [data-e2e=\"description\"], #about, [data-e2e=\"about-section\"]");
  if (about) parts.push("## About", about);
  var syllabus = lqAll("#modules [data-e2e=\"module-name\"], #modules h3, [data-e2e=\"syllabus-item\"], .SyllabusModule h2").map(function (m) {
    return "- " + lqCut(lqCollapse(lqText(m)), 200);
  });
  if (syllabus.length) parts.push("## Syllabus", syllabus.join("\n"));
  return lqFinish(parts);
}
