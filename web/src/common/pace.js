// Long work on the page's thread done in pieces, the page free between them.

// Lets the page paint and take input; a message, unlike a timer, is not held
// back when the page is in the background.
export const yieldToPage = () => new Promise((resolve) => {
  const channel = new MessageChannel();
  // Closed once heard: an open port would keep node (under test) running.
  channel.port1.onmessage = () => {
    channel.port1.close();
    resolve();
  };
  channel.port2.postMessage(null);
});
