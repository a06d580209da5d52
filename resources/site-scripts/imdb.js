// IMDb title pages: title, year, rating, plot and cast.
function main() {
  var parts = [];
  var title = lqFirstText("[data-testid=\"hero__pageTitle\"], h1");
  if (title) parts.push("# " + title);
  var year = lqFirstText("[data-testid=\"hero__pageTitle\"] ~ ul li a[href*=\"releaseinfo\"], ul.ipc-inline-list a[href*=\"releaseinfo\"]");
  if (year) parts.push("Year: " + year);
  var rating = lqFirstText("[data-testid=\"hero-rating-bar__aggregate-rating__score\"]");
  if (rating) parts.push("Rating: " + lqCollapse(rating));
  var plot = lqFirstText("[data-testid=\"plot-xl\"], [data-testid=\"plot\"] span, [data-testid=\"plot\"]");
  if (plot) parts.push("## Plot", plot);
  var cast = lqAll("[data-testid=\"title-cast-item\"]").map(function (c) { return "- " + lqCollapse(lqText(c)); });
  if (cast.length) parts.push("## Cast", cast.join("\n"));
  return lqFinish(parts);
}
