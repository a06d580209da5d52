// npm package pages: name, version, readme and dependencies.
function main() {
  var parts = [];
  var name = lqFirstText("main h1, h1 span, h1");
  if (name) parts.push("# " + name);
  var version = lqFirstText("h1 ~ span, main header span.f6, [class*=\"version\"]");
  if (version) parts.push("Version: " + version.replace(/\s*\u2022.*$/, ""));
  var readme = lqFirstText("#readme, article");
  if (readme) parts.push("## README", lqCut(readme, 20000));
  var dependencies = lqFirstText("#tabpanel-dependencies, [aria-labelledby=\"package-tab-dependencies\"]");
  if (dependencies) parts.push("## Dependencies", lqCut(dependencies, 2000));
  return lqFinish(parts);
}
