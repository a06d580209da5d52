// Notion pages and published sites: every block of the page in order.
function main() {
  lqOpenDetails(document);
  lqAll(".notion-toggle-block [role=\"button\"][aria-expanded=\"false\"]").forEach(lqClick);
  var parts = [];
  var title = lqFirstText(".notion-page-block h1, [placeholder=\"Untitled\"], h1");
  if (title) parts.push("# " + title);
  lqAll(".notion-page-content [data-block-id]").forEach(function (block) {
    if (block.parentElement && block.parentElement.closest(".notion-page-content [data-block-id]")) return;
    var kind = block.className || "";
    var text = lqText(block);
    if (!text) return;
    if (/notion-(header|sub_header|sub_sub_header)-block/.test(kind)) parts.push("## " + text);
    else if (/notion-code-block/.test(kind)) parts.push("```\n" + text + "\n```");
    else if (/notion-(table|collection_view)-block/.test(kind)) {
      var table = lqFirst("table", block);
      parts = parts.concat(table ? lqTableRows(table) : [text]);
    } else if (/notion-(bulleted_list|numbered_list|to_do)-block/.test(kind)) parts.push("- " + text);
    else parts.push(text);
  });
  return lqFinish(parts);
}
