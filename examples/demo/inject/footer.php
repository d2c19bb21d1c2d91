<div class="inject-footer">
  <p>A demo site built by bucketpress from sample articles. The text and pictures are placeholders written for the demo; nothing here is for sale.</p>
  <p class="inject-footer-links"><a href="index.html">Home</a> · <a href="sitemap.xml">Sitemap</a> · <span>Footer from <code>inject/footer.php</code></span></p>
</div>
