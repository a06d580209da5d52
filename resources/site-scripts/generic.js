// The page script for every page without a site script of its own: the page's readable text as
// markdown-like lines, with a block about its media elements.

var LQ_MAX_CHARS = 500000;
var LQ_MAX_CLICKS = 51;
var LQ_EXPAND_PHRASE = /read\s*more|show\s*more|see\s*all|see\s*more|expand|load\s*more|view\s*all|view\s*more|continue\s*reading|show\s*full|more\s*replies|show\s*\d+\s*more/i;
var LQ_SKIPPED = /^(script|style|noscript|svg|link|meta|br|hr|input|select|textarea|button|iframe)$/;
var LQ_BLOCKS = /^(div|p|section|article|main|blockquote|figure|figcaption|dd|dt)$/;

// Reveals collapsed content through disclosure toggles only: buttons that submit, links that leave
// and "load more" controls that are not toggles stay untouched, tabs are read without switching,
// and the page is never scrolled.
function lqExpand() {
  lqOpenDetails(document);
  var clicks = 0;
  lqAll("[aria-expanded=\"false\"]").forEach(function (el) {
    if (clicks >= LQ_MAX_CLICKS) return;
    var tag = el.tagName.toLowerCase();
    var kindMatches = tag === "button" || lqAttr(el, "role") === "button" ||
      /expand|read-more|show-more|load-more/i.test(typeof el.className === "string" ? el.className : "");
    if (!kindMatches) return;
    var label = lqText(el) + " " + lqAttr(el, "aria-label");
    if (LQ_EXPAND_PHRASE.test(label) && lqClick(el)) clicks++;
  });
  lqAll("[aria-expanded=\"false\"]").forEach(function (el) {
    el.setAttribute("aria-expanded", "true");
    lqAttr(el, "aria-controls").split(/\s+/).forEach(function (id) {
      var panel = id ? document.getElementById(id) : null;
      if (!panel) return;
      panel.removeAttribute("hidden");
      if (panel.style && panel.style.display === "none") panel.style.display = "";
    });
  });
}

function lqTabPanelTexts() {
  var kept = [];
  lqAll("[role=\"tabpanel\"]").forEach(function (panel) {
    // A panel that is not shown still yields its text: tabs are never switched to read it.
    var text = lqText(panel);
    if (text.length > 50 && kept.indexOf(text) < 0) kept.push(text);
  });
  return kept;
}

function lqContentRoot(doc) {
  return lqFirst("article", doc) || lqFirst("main", doc) || lqFirst("[role=\"main\"]", doc) ||
    lqFirst(".post-content, .article-content, .entry-content, .story-body", doc) || doc.body;
}

// Depth-first walk of the content root into parts joined later by line feeds.
function lqWalk(root) {
  var parts = [];
  var size = 0;
  var add = function (part) {
    if (size > LQ_MAX_CHARS) return;
    parts.push(part);
    size += part.length + 1;
  };
  var directText = function (li) {
    var text = "";
    Array.prototype.forEach.call(li.childNodes, function (node) {
      if (node.nodeType === 3) text += node.data;
      else if (node.nodeType === 1 && !LQ_SKIPPED.test(node.tagName.toLowerCase())) text += node.textContent;
    });
    return text.trim();
  };
  var visit = function (node, depth) {
    if (depth > 50 || size > LQ_MAX_CHARS) return;
    if (node.nodeType === 3) {
      var t = node.data.trim();
      if (t) add(t);
      return;
    }
    if (node.nodeType !== 1) return;
    var tag = node.tagName.toLowerCase();
    if (LQ_SKIPPED.test(tag)) return;
    if (tag === "img") {
      var alt = lqAttr(node, "alt");
      if (alt) add("[Image: " + alt + "]");
      return;
    }
    if ((tag === "nav" || tag === "header" || tag === "footer") && lqText(node).length < 500) return;
    if (node.shadowRoot) {
      Array.prototype.forEach.call(node.shadowRoot.childNodes, function (c) { visit(c, depth + 1); });
    }
    var heading = /^h([1-6])$/.exec(tag);
    if (heading) {
      add("\n" + "####".slice(0, Math.min(4, Number(heading[1]))) + " " + lqText(node));
      return;
    }
    if (tag === "pre" || (tag === "code" && /\n/.test(node.textContent))) {
      add("\n```\n" + String(node.textContent).replace(/\s+$/, "") + "\n```");
      return;
    }
    if (tag === "code") {
      add("`" + node.textContent.trim() + "`");
      return;
    }
    if (tag === "li") {
      add("- " + directText(node));
      return;
    }
    if (tag === "table") {
      var rows = lqTableRows(node);
      if (rows.length) add("\n" + rows.join("\n"));
      return;
    }
    if (tag === "a") {
      var href = node.href ? String(node.href) : "";
      var linkText = lqText(node);
      if (href.indexOf("http") === 0 && linkText.length > 3) {
        add(linkText + " (" + href + ")");
        return;
      }
    }
    if (LQ_BLOCKS.test(tag) && parts.length && !/\n$/.test(parts[parts.length - 1])) add("");
    if (tag === "blockquote") {
      var quoted = lqText(node);
      if (quoted) {
        add(lqQuote(quoted));
        return;
      }
    }
    Array.prototype.forEach.call(node.childNodes, function (c) { visit(c, depth + 1); });
  };
  if (root) visit(root, 0);
  return parts.join("\n");
}

function lqSameOriginFrameTexts() {
  var texts = [];
  lqAll("iframe").forEach(function (frame) {
    try {
      var doc = frame.contentDocument;
      if (!doc || !doc.body) return;
      var text = lqWalk(lqContentRoot(doc)).trim();
      if (text.length > 50) texts.push(text);
    } catch (e) {
      // Another origin's frame cannot be read.
    }
  });
  return texts;
}

// Fewer blank lines, and every line that already appeared once dropped (blank lines stay). Fence
// lines stay too: dropping a repeated one would turn the rest of the page into code.
function lqTidy(text) {
  var collapse = function (s) { return s.replace(/\n{3,}/g, "\n\n").trim(); };
  var seen = new Set();
  var lines = collapse(text).split("\n").filter(function (line) {
    var key = line.trim();
    if (!key || /^```/.test(key)) return true;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
  return collapse(lines.join("\n"));
}

function lqMarkupText() {
  var html = document.documentElement ? document.documentElement.outerHTML : "";
  return html.replace(/<script\b[\s\S]*?<\/script>/gi, " ").replace(/<style\b[\s\S]*?<\/style>/gi, " ")
    .replace(/<[^>]*>/g, " ").replace(/\s+/g, " ").trim();
}

function main() {
  lqExpand();
  var text = lqWalk(lqContentRoot(document));
  lqSameOriginFrameTexts().concat(lqTabPanelTexts()).forEach(function (extra) {
    text += "\n\n" + extra;
  });
  text = lqTidy(text);
  var media = lqMediaBlock();
  var withMedia = function (t) { return media ? (t ? t + "\n\n" : "") + media : t; };
  if (withMedia(text).length < 500) {
    var body = lqBodyText().trim();
    if (body.length > text.length) text = body;
    if (withMedia(text).length < 500) {
      var markup = lqMarkupText();
      if (markup.length > text.length) text = markup;
    }
  }
  return lqCut(withMedia(text), LQ_MAX_CHARS);
}
