// Demo stand-in for an ad-refresh script. It loads nothing and sends nothing.
// It places the page's advertisement boxes as an ad manager would: a box
// right under a heading (which would part the heading from its text) moves
// below the first block of text that follows; a box with fewer than three
// blocks of text between it and the box before is left unfilled and taken
// out; the boxes that stay are numbered.
document.addEventListener("DOMContentLoaded", function () {
  var HEADING = "h1,h2,h3,h4,h5,h6";
  var TEXT = "p,ul,ol,table,blockquote";
  var MIN_BLOCKS_BETWEEN = 3;
  function isHeadingOnly(el) {
    var h = el.matches(HEADING) ? el : el.querySelector(HEADING);
    return h !== null && h.textContent.trim() === el.textContent.trim();
  }
  function isText(el) {
    return !isHeadingOnly(el) && !el.classList.contains("ad-slot") &&
      (el.matches(TEXT) || el.querySelector(TEXT) !== null);
  }
  var slots = document.querySelectorAll(".ad-slot");
  for (var i = 0; i < slots.length; i++) {
    var slot = slots[i];
    var prev = slot.previousElementSibling;
    if (prev === null || !isHeadingOnly(prev)) continue;
    var target = slot.nextElementSibling;
    while (target !== null && !isText(target)) target = target.nextElementSibling;
    if (target !== null) target.after(slot);
  }
  // Counts the blocks of text between boxes, in page order, per container.
  slots = document.querySelectorAll(".ad-slot");
  for (var j = 0; j < slots.length; j++) {
    var blocks = 0;
    var el = slots[j].previousElementSibling;
    while (el !== null && !el.classList.contains("ad-slot")) {
      if (isText(el)) blocks++;
      el = el.previousElementSibling;
    }
    if (el !== null && blocks < MIN_BLOCKS_BETWEEN) slots[j].remove();
  }
  slots = document.querySelectorAll(".ad-slot");
  for (var k = 0; k < slots.length; k++) {
    slots[k].setAttribute("data-slot", String(k + 1));
  }
});
