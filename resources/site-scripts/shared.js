// Functions every page script shares. The browser receives them inside the script's own function,
// so nothing leaks into the page's globals. LQ holds the script's settings: its name, its threshold
// (inclusive: at the threshold too) and a template's selectors.

function lqBodyText() {
  try {
    return (document.body && document.body.innerText) || "";
  } catch (e) {
    return "";
  }
}

// Any exception, and anything that is not a string, gives the page's visible text.
function lqRun(main) {
  try {
    var result = main(LQ);
    return typeof result === "string" ? result : lqBodyText();
  } catch (e) {
    return lqBodyText();
  }
}

// A result too short to hold the page's content gives way to the page's visible text.
function lqFinish(parts) {
  var text = Array.isArray(parts) ? parts.join("\n") : String(parts);
  var tooShort = LQ.inclusive ? text.length <= LQ.threshold : text.length < LQ.threshold;
  return tooShort ? lqBodyText() : text;
}

function lqAll(selector, root) {
  try {
    return Array.prototype.slice.call((root || document).querySelectorAll(selector));
  } catch (e) {
    return [];
  }
}

// The alternatives of a selector list, split at its top-level commas.
function lqAlternatives(selector) {
  var parts = [];
  var depth = 0;
  var quote = "";
  var start = 0;
  for (var i = 0; i < selector.length; i++) {
    var c = selector[i];
    if (quote) {
      if (c === "\\") i++;
      else if (c === quote) quote = "";
    } else if (c === "\"" || c === "'") quote = c;
    else if (c === "(" || c === "[") depth++;
    else if (c === ")" || c === "]") depth--;
    else if (c === "," && depth === 0) {
      parts.push(selector.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(selector.slice(start));
  return parts;
}

// The first element of the first alternative that matches anything: alternatives are listed from
// the most specific to the broadest fallback, which document order would not respect (a page's
// "main" comes before the "main article" inside it).
function lqFirst(selector, root) {
  var alternatives = lqAlternatives(selector);
  for (var i = 0; i < alternatives.length; i++) {
    try {
      var el = (root || document).querySelector(alternatives[i]);
      if (el) return el;
    } catch (e) {
      // An alternative this browser cannot parse matches nothing.
    }
  }
  return null;
}

function lqText(el) {
  if (!el) return "";
  var text = typeof el.innerText === "string" ? el.innerText : el.textContent;
  return String(text || "").trim();
}

function lqFirstText(selector, root) {
  return lqText(lqFirst(selector, root));
}

function lqCollapse(text) {
  return String(text || "").replace(/\s+/g, " ").trim();
}

function lqCut(text, max) {
  return text.length > max ? text.slice(0, max) : text;
}

function lqAttr(el, name) {
  return el ? String(el.getAttribute(name) || "").trim() : "";
}

// An address that would move the page somewhere: anything but nothing, "#" and javascript: links.
function lqRealAddress(href) {
  var h = String(href || "").trim();
  return h !== "" && h !== "#" && !/^javascript:/i.test(h);
}

// Expanding a page must never submit, navigate or send it elsewhere: no submit buttons, nothing
// that belongs to a form, no links and nothing inside a link with a real address.
function lqSafeToClick(el) {
  if (!el || typeof el.click !== "function" || !el.tagName) return false;
  var tag = el.tagName.toLowerCase();
  var type = lqAttr(el, "type").toLowerCase();
  if ((tag === "button" || tag === "input") && (type === "submit" || type === "image")) return false;
  if (el.form || el.closest("form")) return false;
  var link = el.closest("a[href], area[href]");
  return !(link && lqRealAddress(link.getAttribute("href")));
}

// Every click of every page script goes through here.
function lqClick(el) {
  if (!lqSafeToClick(el)) return false;
  try {
    el.click();
    return true;
  } catch (e) {
    return false;
  }
}

function lqClickAll(selector, root, limit) {
  var clicked = 0;
  lqAll(selector, root).forEach(function (el) {
    if ((limit === undefined || clicked < limit) && lqClick(el)) clicked++;
  });
  return clicked;
}

function lqOpenDetails(root) {
  lqAll("details:not([open])", root).forEach(function (d) {
    d.open = true;
  });
}

// h:mm:ss with hours, else m:ss; minutes after hours and seconds always with two digits.
function lqTime(seconds) {
  var s = isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  var h = Math.floor(s / 3600);
  var m = Math.floor((s % 3600) / 60);
  var sec = s % 60;
  var two = function (n) {
    return (n < 10 ? "0" : "") + n;
  };
  return h > 0 ? h + ":" + two(m) + ":" + two(sec) : m + ":" + two(sec);
}

// One "| a | b |" line per row of this table (not of tables inside it) with a non-empty cell.
function lqTableRows(table) {
  var lines = [];
  lqAll("tr", table).forEach(function (row) {
    if (row.closest("table") !== table) return;
    var cells = Array.prototype.slice.call(row.cells || []).map(function (cell) {
      return lqCollapse(lqText(cell));
    });
    if (cells.some(function (c) { return c !== ""; })) lines.push("| " + cells.join(" | ") + " |");
  });
  return lines;
}

// Text with inline code kept in backticks.
function lqInlineText(el) {
  var out = "";
  Array.prototype.forEach.call(el.childNodes, function (node) {
    if (node.nodeType === 3) out += node.data;
    else if (node.nodeType === 1) {
      var tag = node.tagName.toLowerCase();
      if (tag === "script" || tag === "style") return;
      out += tag === "code" ? "`" + node.textContent + "`" : lqInlineText(node);
    }
  });
  return out;
}

function lqCodeLanguage(pre) {
  var code = lqFirst("code", pre) || pre;
  var names = [pre, code].map(function (el) {
    var lang = lqAttr(el, "data-language") || lqAttr(el, "data-lang");
    var m = /(?:^|\s)(?:language|lang)-([\w+#-]+)/.exec(el.className || "");
    return lang || (m ? m[1] : "");
  });
  return names[0] || names[1];
}

function lqFence(pre, withLanguage) {
  var code = String(pre.innerText || pre.textContent || "").replace(/\s+$/, "");
  return "```" + (withLanguage ? lqCodeLanguage(pre) : "") + "\n" + code + "\n```";
}

function lqQuote(text) {
  return "> " + text.replace(/\n/g, "\n> ");
}

// An article's blocks in document order, each taken once (a paragraph inside a quotation or a list
// item comes with it). Options: headings (tag to prefix), code, codeLanguage, quotes, lists,
// captions, images, tables, paragraphs, inlineCode, minLength (paragraphs and list items).
function lqBlocks(root, options) {
  var o = options || {};
  var headings = o.headings || {};
  var kinds = Object.keys(headings).concat(["p", "pre", "blockquote", "li", "figcaption", "img", "table"]);
  var taken = new Set();
  var parts = [];
  var inside = function (el) {
    for (var p = el.parentElement; p && p !== root; p = p.parentElement) {
      if (taken.has(p)) return true;
    }
    return false;
  };
  var textOf = function (el) {
    return (o.inlineCode ? lqCollapse(lqInlineText(el)) : lqText(el)).trim();
  };
  lqAll(kinds.join(", "), root).forEach(function (el) {
    if (inside(el)) return;
    var tag = el.tagName.toLowerCase();
    var text;
    if (headings[tag] !== undefined) {
      text = lqText(el);
      if (text) parts.push(headings[tag] + text);
    } else if (tag === "pre") {
      if (o.code) parts.push(lqFence(el, o.codeLanguage));
    } else if (tag === "blockquote") {
      text = lqText(el);
      if (o.quotes && text) parts.push(lqQuote(text));
    } else if (tag === "li") {
      text = textOf(el);
      if (o.lists && text.length > (o.minLength || 0)) parts.push("- " + text);
    } else if (tag === "figcaption") {
      text = lqText(el);
      if (o.captions && text) parts.push("[Image: " + text + "]");
    } else if (tag === "img") {
      text = lqAttr(el, "alt");
      if (o.images && text) parts.push("[Image: " + text + "]");
    } else if (tag === "table") {
      if (o.tables) parts = parts.concat(lqTableRows(el));
    } else {
      text = textOf(el);
      if (o.paragraphs !== false && text.length > (o.minLength || 0)) parts.push(text);
    }
    taken.add(el);
  });
  return parts;
}

// Click every button-like control whose accessible label (else its text) names the transcript and
// that is not already open.
function lqOpenTranscript() {
  lqAll("button, [role=\"button\"]").forEach(function (el) {
    var label = (lqAttr(el, "aria-label") || lqText(el)).toLowerCase();
    if (label.indexOf("transcript") < 0 || label.indexOf("hide") >= 0 || label.indexOf("close") >= 0) return;
    if (lqAttr(el, "aria-pressed") === "true" || lqAttr(el, "aria-expanded") === "true") return;
    lqClick(el);
  });
}

// The machine-readable date of a date element (its own or that of a time element inside it), else
// its text.
function lqMachineDate(el) {
  if (!el) return "";
  return lqAttr(el, "datetime") || lqAttr(el, "content") || lqAttr(lqFirst("time[datetime]", el), "datetime") ||
    lqText(el);
}
