// The page's fixed style and script. Neither holds anything of a replay: the script reads the
// tables from the DOM, so that their texts are escaped once, where they are written, and the
// page's Content-Security-Policy can allow exactly these two texts by their hashes.
#include "webpage/page_assets.hpp"

#include "console/palette.hpp"

namespace vrellix::webpage {
namespace {

// Colours by custom property, a light set and a dark one; nothing is placed by a style
// attribute, which the policy would refuse.
constexpr std::string_view FIXED_STYLE = R"css(
:root{color-scheme:light dark;--bg:#ffffff;--fg:#1c1c1c;--muted:#5c5c5c;--line:#d4d4d4;
--head:#f0f0f0;--focus:#0b57d0;--bar:#4f7cc4;--best:#c0261b;--marked:#fff4cc;--esc:#8a3ffc}
@media (prefers-color-scheme:dark){:root{--bg:#141414;--fg:#e6e6e6;--muted:#a6a6a6;
--line:#3b3b3b;--head:#202020;--focus:#8ab4f8;--bar:#7fa3e0;--best:#ff8a80;--marked:#3a3000;
--esc:#c8a6ff}}
*{box-sizing:border-box}
[hidden]{display:none!important}
html{-webkit-text-size-adjust:100%;text-size-adjust:100%}
body{margin:0 auto;max-width:80rem;padding:1rem;background:var(--bg);color:var(--fg);
font:15px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;overflow-wrap:anywhere}
h1{font-size:1.5rem;margin:0 0 .4rem}
h2{font-size:1.2rem;margin:2rem 0 .2rem}
.summary{margin:0;color:var(--muted)}
.details{display:block;font-size:.95rem;font-weight:normal;color:var(--muted)}
.filter{margin:1rem 0;display:flex;flex-wrap:wrap;gap:.4rem 1rem;align-items:center}
.filter input{font:inherit;padding:.3rem .5rem;min-width:0;width:18rem;max-width:100%;
color:inherit;background:var(--bg);border:1px solid var(--muted);border-radius:4px}
.scroll{overflow-x:auto;max-width:100%;border:1px solid var(--line);border-radius:4px}
table{border-collapse:collapse;width:100%;font-variant-numeric:tabular-nums}
th,td{padding:.3rem .6rem;text-align:left;border-bottom:1px solid var(--line);
white-space:nowrap;vertical-align:baseline;overflow-wrap:normal}
thead th{background:var(--head);font-weight:600}
th.num,td.num{text-align:right}
td.wrap{white-space:normal;overflow-wrap:anywhere;min-width:min(12rem,40vw)}
th button{font:inherit;color:inherit;background:none;border:0;padding:.1rem .2rem;
margin:-.1rem -.2rem;cursor:pointer;border-radius:3px}
th[aria-sort=ascending] button::after{content:" \25B2"}
th[aria-sort=descending] button::after{content:" \25BC"}
:focus-visible{outline:3px solid var(--focus);outline-offset:2px}
tr.marked td{background:var(--marked)}
.mark{display:inline-block;padding:0 .3rem;border:1px solid var(--muted);border-radius:3px;
font-size:.85em;margin-right:.3rem}
.why{color:var(--muted)}
td .mark{margin:0 0 0 .3rem}
.notes h3{font-size:1rem;margin:.8rem 0 .2rem}
.notes ul{margin:.2rem 0;padding-left:1.4rem}
.notes li{margin:.1rem 0}
.who{font-weight:600}
.esc{color:var(--esc);border:1px dotted var(--esc);border-radius:2px;padding:0 1px}
.sw{display:inline-block;width:.9em;height:.9em;margin-right:.4em;vertical-align:-.1em;
border:1px solid var(--muted)}
.shown{margin:.3rem 0 0;color:var(--muted)}
.chart{margin:.4rem 0 .8rem}
.chart svg{display:block;width:100%;max-width:40rem;height:auto}
.chart text{fill:var(--fg);font-size:12px}
@media (max-width:30rem){.chart text{font-size:15px}}
.chart .axis{stroke:var(--muted);stroke-width:1}
.chart .bar{fill:var(--bar)}
.chart .best{stroke:var(--best);stroke-width:2;stroke-dasharray:4 2}
.chart text.best-label{fill:var(--best);font-weight:600}
.empty{color:var(--muted);font-style:italic}
.contents ol{margin:.4rem 0;padding-left:1.6rem;columns:14rem;column-gap:2rem}
.positions svg{max-width:48rem}
.chart .grid{stroke:var(--line);stroke-width:1}
.chart .pos path{fill:none;stroke-width:2.5;stroke-linejoin:round}
.chart .pos text.label{font-weight:600}
.p0{--l:#1f77b4}.p1{--l:#d62728}.p2{--l:#2ca02c}.p3{--l:#ff7f0e}.p4{--l:#9467bd}
.p5{--l:#8c564b}.p6{--l:#e377c2}.p7{--l:#7f7f7f}.p8{--l:#bcbd22}.p9{--l:#17becf}
.chart .pos path{stroke:var(--l)}.chart .pos circle{fill:var(--l)}.chart .pos text.label{fill:var(--l)}
)css";

// Sorting keeps every table's rows as written and orders them by keys taken from the cells
// once; ties and cells without a key keep the written order, so a second click reverses the
// first exactly. The filter compares the searched columns' texts, lower-cased once.
constexpr std::string_view SCRIPT = R"js(
"use strict";
(function () {
  var collator = new Intl.Collator(undefined, {numeric: true, sensitivity: "base"});
  var tables = Array.prototype.slice.call(document.querySelectorAll("table.results"));
  var status = document.getElementById("status");
  var states = new Map();

  function stateOf(table) {
    var state = states.get(table);
    if (!state) {
      state = {rows: Array.prototype.slice.call(table.tBodies[0].rows), keys: [],
               column: -1, descending: false, search: null};
      states.set(table, state);
    }
    return state;
  }

  // A shortened text's whole is its cell's title; a text with marks after it is its data-text.
  function textOf(cell) {
    return cell.hasAttribute("title") ? cell.getAttribute("title") :
        cell.hasAttribute("data-text") ? cell.getAttribute("data-text") : cell.textContent;
  }

  function keysOf(state, column, kind) {
    if (!state.keys[column]) {
      state.keys[column] = state.rows.map(function (row, index) {
        var cell = row.cells[column];
        var key = null;
        if (cell && kind === "number") {
          var text = cell.getAttribute("data-key");
          key = text === null ? null : Number(text);
        } else if (cell && textOf(cell) !== "") {
          key = textOf(cell);
        }
        return {row: row, key: key, index: index};
      });
    }
    return state.keys[column];
  }

  function sortBy(table, heading) {
    var state = stateOf(table);
    var column = heading.cellIndex;
    var kind = heading.getAttribute("data-sort");
    var descending = state.column === column && !state.descending;
    var direction = descending ? -1 : 1;
    var entries = keysOf(state, column, kind).slice();
    entries.sort(function (a, b) {
      if (a.key === null || b.key === null) {
        return a.key === b.key ? a.index - b.index : (a.key === null ? 1 : -1);
      }
      var order = kind === "number" ? a.key - b.key : collator.compare(a.key, b.key);
      return direction * (order || a.index - b.index);
    });
    // Rows are moved in a body taken out of the document, where a move costs nothing more.
    var body = table.tBodies[0];
    var next = body.nextSibling;
    table.removeChild(body);
    entries.forEach(function (entry) { body.appendChild(entry.row); });
    table.insertBefore(body, next);
    Array.prototype.forEach.call(table.tHead.rows[0].cells, function (cell) {
      if (cell === heading) {
        cell.setAttribute("aria-sort", descending ? "descending" : "ascending");
      } else {
        cell.removeAttribute("aria-sort");
      }
    });
    state.column = column;
    state.descending = descending;
    status.textContent = "Sorted by " + heading.textContent.trim() +
        (descending ? ", descending." : ", ascending.");
  }

  document.addEventListener("click", function (event) {
    var button = event.target.closest ? event.target.closest("th > button") : null;
    var table = button ? button.closest("table.results") : null;
    if (table) {
      sortBy(table, button.parentNode);
    }
  });

  function searchTexts(table, state) {
    if (!state.search) {
      var columns = [];
      Array.prototype.forEach.call(table.tHead.rows[0].cells, function (cell, index) {
        if (cell.hasAttribute("data-search")) {
          columns.push(index);
        }
      });
      state.search = state.rows.map(function (row) {
        return columns.map(function (index) {
          return row.cells[index] ? textOf(row.cells[index]) : "";
        }).join("\n").toLocaleLowerCase();
      });
    }
    return state.search;
  }

  var filter = document.getElementById("filter");
  function applyFilter() {
    var needle = filter.value.trim().toLocaleLowerCase();
    var shown = 0;
    var total = 0;
    tables.forEach(function (table) {
      var state = stateOf(table);
      var texts = searchTexts(table, state);
      var count = 0;
      state.rows.forEach(function (row, index) {
        var match = needle === "" || texts[index].indexOf(needle) !== -1;
        row.hidden = !match;
        count += match ? 1 : 0;
      });
      var note = document.getElementById(table.id + "-shown");
      if (note) {
        note.hidden = needle === "";
        note.textContent = count + " of " + state.rows.length + " rows shown.";
      }
      shown += count;
      total += state.rows.length;
    });
    status.textContent = needle === "" ? "" : shown + " of " + total + " rows match.";
  }
  if (filter) {
    filter.addEventListener("input", applyFilter);
  }
  document.getElementById("controls").hidden = false;
})();
)js";

} // namespace

// Builds the sheet anew at each call and hands the caller a string of its own. Nothing of the page
// goes into it, so two calls give the same bytes. That must stay so: the policy allows the style
// by the hash of its whole text, and a browser refuses a sheet that differs from the hashed one by
// a single byte, a space or line break included. Anything that varies from page to page would need
// a hash of its own.
std::string pageStyle() {
    // A copy, since the fixed text is a constant view and the palette's classes have to follow it.
    // The raw literal begins and ends with a line break, and both belong to the hashed text. The
    // one at the end puts the first generated class on a line of its own.
    std::string style(FIXED_STYLE);
    // The swatch colours have to be classes, as a style attribute would be refused. The number in
    // the class name is the colour's index in the palette, the same number that a cell's swatch
    // holds: a swatch of 12 needs the rule .c12. Reordering the palette therefore recolours
    // swatches without any change here. The bound is the palette's own size, so a colour added
    // there gets its class with no edit, and the sheet's hash changes with it.
    for (unsigned number = 0; number < palette::SCREEN_RGB.size(); ++number) {
        // Each turn adds one whole rule straight after the last, with no break between them:
        // .c0{background:...}.c1{background:...} and so on. The palette's text goes in as it is,
        // so it must be a complete CSS colour; a stray brace or semicolon in it would spoil the
        // rules after it. The class sets the background alone. The sample's size, border and
        // spacing come from .sw in the fixed rules, so an element with only the numbered class has
        // no box to show.
        style += ".c" + std::to_string(number) +
                 "{background:" + std::string(palette::SCREEN_RGB.at(number)) + "}";
    }
    // Ends the single line that the loop wrote, once and after the last class. CSS does not need
    // it, but it is part of the hashed text like every other byte.
    style += '\n';
    return style;
}

// The script looks up its elements as soon as it runs, so it must run after the result tables and
// the elements "status", "filter" and "controls" are in the document. Only "filter" may be absent;
// without "controls" the last statement throws. Each table needs a head row and a body. Sort keys
// and search texts are taken from the cells once and kept, so cells changed later would be sorted
// and filtered by their old texts. With number keys 3, none and 1, the first click gives 1, 3,
// none and the second 3, 1, none.
std::string_view pageScript() {
    // A view of a literal that lives as long as the program, so the caller may keep it and frees
    // nothing. The literal is raw: the backslash in the "\n" that joins a row's searched columns
    // reaches the browser as written, and that break keeps a filter text from matching across two
    // columns. No escaping is done here, so a script edited to contain its own closing tag would
    // end early when written inside a page.
    return SCRIPT;
}

} // namespace vrellix::webpage
