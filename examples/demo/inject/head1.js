// Demo head script 1: marks the page as having scripts, so that styles can
// tell. It loads nothing and sends nothing.
document.documentElement.classList.add("js");
