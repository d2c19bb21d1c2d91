// Demo stand-in for an ad-refresh script: numbers the advertisement boxes of
// the page. It loads nothing and sends nothing.
document.addEventListener("DOMContentLoaded", function () {
  var slots = document.querySelectorAll(".ad-slot");
  for (var i = 0; i < slots.length; i++) {
    slots[i].setAttribute("data-slot", String(i + 1));
  }
});
