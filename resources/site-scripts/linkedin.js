// LinkedIn: a job posting, a profile with its card sections, or a post or article.
function main() {
  lqAll("button.inline-show-more-text__button, button[aria-label*=\"see more\" i]").forEach(lqClick);
  var parts = [];
  var job = lqFirstText(".job-details-jobs-unified-top-card__job-title, .top-card-layout__title, h1.t-24");
  if (job && lqFirst(".jobs-description, .description__text, #job-details")) {
    parts.push("# " + job);
    var company = lqFirstText(".job-details-jobs-unified-top-card__company-name, .topcard__org-name-link");
    if (company) parts.push("Company: " + company);
    var place = lqFirstText(".job-details-jobs-unified-top-card__bullet, .topcard__flavor--bullet, .job-details-jobs-unified-top-card__primary-description-container .tvm__text");
    if (place) parts.push("Location: " + place);
    parts.push("## Job Description", lqFirstText(".jobs-description__content, .description__text, #job-details"));
  } else {
    var name = lqFirstText("h1");
    if (name) parts.push("# " + name);
    var headline = lqFirstText(".text-body-medium.break-words, .top-card-layout__headline");
    if (headline) parts.push(headline);
  }
  lqAll("section.artdeco-card, section[data-section]").forEach(function (card) {
    var heading = lqFirstText("h2", card);
    var text = lqText(card).replace(heading, "").trim();
    if (heading && text) parts.push("## " + heading, lqCut(text, 3000));
  });
  var post = lqFirstText(".feed-shared-update-v2__description, .update-components-text, .reader-article-content, article");
  if (post) parts.push(post);
  return lqFinish(parts);
}
