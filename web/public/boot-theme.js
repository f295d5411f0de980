// The theme the writer chose, on the body before its first paint, so that the frame index.html
// draws while the page's script loads already has the right colours (the frame's state applies
// the same class once it mounts).
try {
  if (localStorage.getItem('sorvane:theme') === 'light') document.body.classList.add('light');
} catch {
  // Without storage the page starts dark, as the frame's state does.
}
