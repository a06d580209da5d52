// PyPI project pages: name and description.
function main() {
  var parts = [];
  var name = lqFirstText("h1.package-header__name, h1");
  if (name) parts.push("# " + lqCollapse(name));
  var description = lqFirstText(".project-description, #description");
  if (description) parts.push("## Description", lqCut(description, 20000));
  return lqFinish(parts);
}
