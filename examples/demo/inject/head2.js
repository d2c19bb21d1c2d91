// Demo head script 2: fills the elements marked data-reading-time with an
// estimate of the article's reading time, and marks the boxes of tables that
// scroll sideways. It loads nothing and sends nothing.
document.addEventListener("DOMContentLoaded", function () {
  var body = document.querySelector(".article-body");
  if (!body) return;
  var words = (body.textContent || "").trim().split(/\s+/).length;
  var minutes = Math.max(1, Math.round(words / 220));
  var marks = document.querySelectorAll("[data-reading-time]");
  for (var i = 0; i < marks.length; i++) {
    marks[i].textContent = minutes + " min read";
  }
  // A table wider than its box scrolls sideways: say so above it, for as
  // long as it does (a phone turned round may no longer need it).
  var tables = body.querySelectorAll("table");
  function markScrolling() {
    for (var t = 0; t < tables.length; t++) {
      var box = tables[t].parentElement;
      box.classList.toggle("scrolls-sideways", box.scrollWidth > box.clientWidth + 1);
    }
  }
  markScrolling();
  window.addEventListener("resize", markScrolling);
});
