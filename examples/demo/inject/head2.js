// Demo head script 2: fills the elements marked data-reading-time with an
// estimate of the article's reading time. It loads nothing and sends nothing.
document.addEventListener("DOMContentLoaded", function () {
  var body = document.querySelector(".article-body");
  if (!body) return;
  var words = (body.textContent || "").trim().split(/\s+/).length;
  var minutes = Math.max(1, Math.round(words / 220));
  var marks = document.querySelectorAll("[data-reading-time]");
  for (var i = 0; i < marks.length; i++) {
    marks[i].textContent = minutes + " min read";
  }
});
