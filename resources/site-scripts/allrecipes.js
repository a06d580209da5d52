// Allrecipes recipes: facts, ingredients, numbered steps and nutrition.
function main() {
  var parts = [];
  var title = lqFirstText("h1");
  if (title) parts.push("# " + title);
  var facts = lqAll(".mm-recipes-details__item, .recipe-meta-item").map(function (f) { return lqCollapse(lqText(f)); }).filter(Boolean);
  if (facts.length) parts.push(facts.join(" | "));
  var ingredients = lqAll(".mm-recipes-structured-ingredients__list-item, [data-ingredient-name], .ingredients-item").map(function (i) {
    return "- " + lqCollapse(lqText(i));
  });
  if (ingredients.length) parts.push("## Ingredients", ingredients.join("\n"));
  var steps = lqAll("#mm-recipes-steps__content_1-0 li p, .mm-recipes-steps__content li p, .instructions-section-item p, .recipe-directions__list li").map(lqText).filter(Boolean);
  if (steps.length) parts.push("## Instructions", steps.map(function (s, i) { return (i + 1) + ". " + s; }).join("\n"));
  var nutrition = lqFirst(".mm-recipes-nutrition-facts-summary__table, .nutrition-section table, .mm-recipes-nutrition-facts");
  if (nutrition) {
    var rows = nutrition.tagName.toLowerCase() === "table" ? lqTableRows(nutrition) : [lqText(nutrition)];
    parts.push("## Nutrition", rows.join("\n"));
  }
  return lqFinish(parts);
}
