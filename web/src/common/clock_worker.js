// The clock's timers, in a worker of their own: a request { id, ms } is
// answered with its id once `ms` have passed. A tab in the background slows
// the page's own timers to one a second (Firefox), not a worker's.
onmessage = ({ data }) => setTimeout(() => postMessage(data.id), data.ms);
