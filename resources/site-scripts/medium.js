// Medium and the publications it hosts: the article with its author and date.
function main() {
  var article = lqFirst("article") || document.body;
  var parts = [];
  var title = lqFirstText("h1[data-testid=\"storyTitle\"], article h1, h1");
  if (title) parts.push("# " + title);
  var author = lqFirstText("[data-testid=\"authorName\"], a[rel=\"author\"], [rel=\"author\"]");
  if (author) parts.push("Author: " + author);
  var date = lqMachineDate(lqFirst("[data-testid=\"storyPublishDate\"], time, meta[property=\"article:published_time\"]"));
  if (date) parts.push("Date: " + date);
  return lqFinish(parts.concat(lqBlocks(article, {
    headings: {h2: "## ", h3: "### ", h4: "#### "}, code: true, quotes: true, lists: true, captions: true,
  })));
}
