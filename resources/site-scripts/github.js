// GitHub: the readme, an issue or pull request with its comments, a file, release notes, or the
// changed files of a comparison.
function main() {
  lqOpenDetails(document);
  var parts = [];
  var readme = lqFirst("#readme article, article.markdown-body, [data-testid=\"readme\"] article");
  if (readme) parts.push("## README", lqText(readme));
  var title = lqFirstText(".js-issue-title, [data-testid=\"issue-title\"], .gh-header-title bdi");
  if (title) parts.push("# " + title);
  var comments = lqAll(".timeline-comment, [data-testid=\"comment-viewer-outer-box\"], .react-issue-comment");
  if (title && comments.length) {
    parts.push("## Description", lqFirstText(".comment-body, .markdown-body", comments[0]));
    var rest = comments.slice(1);
    parts.push("## Comments (" + rest.length + ")");
    rest.forEach(function (c, i) {
      var author = lqFirstText(".author, [data-testid=\"avatar-link\"], a[data-hovercard-type=\"user\"]", c);
      parts.push("### Comment " + (i + 1) + " by " + author, lqFirstText(".comment-body, .markdown-body", c));
    });
  }
  var file = lqFirst("#read-only-cursor-text-area, .blob-wrapper table, [data-testid=\"code-lines\"]");
  if (file) {
    var code = file.value !== undefined && file.tagName.toLowerCase() === "textarea" ? file.value : lqText(file);
    parts.push("## File Content", "```\n" + code + "\n```");
  }
  var notes = lqAll("[data-test-selector=\"body-content\"], .release .markdown-body").map(lqText).filter(Boolean);
  if (notes.length) parts.push("## Release Notes", notes.join("\n\n"));
  if (!readme) {
    var files = lqAll(".file, copilot-diff-entry, [data-testid=\"diff-file\"]");
    if (files.length) {
      parts.push("## Changed Files");
      files.slice(0, 30).forEach(function (f) {
        var name = lqAttr(lqFirst("[data-path]", f), "data-path") || lqFirstText(".file-info a, .file-header a", f);
        var diff = lqText(lqFirst(".blob-wrapper, .js-file-content, table", f) || f);
        parts.push("### " + name, "```\n" + lqCut(diff, 5000) + "\n```");
      });
    }
  }
  return lqFinish(parts);
}
