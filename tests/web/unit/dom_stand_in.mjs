// A small stand-in for the browser's document, enough for the page's views
// that make elements of plain data (compare_view.js, verify.js's table,
// save_links.js): elements with children, text, class, id, attributes and
// listeners. `textContent` reads and writes as the browser's does.
// `installDocument()` makes it the global `document` of the test.

class TextNode {
  constructor(text) {
    this.textContent = text;
  }
}

export class Element {
  constructor(tag) {
    this.tagName = tag.toUpperCase();
    this.childNodes = [];
    this.attributes = new Map();
    this.listeners = new Map();
  }

  // As a browser has them: text, whatever is given ("undefined" for undefined).
  get id() { return this.attributes.get("id") ?? ""; }
  set id(value) { this.attributes.set("id", String(value)); }
  get className() { return this.attributes.get("class") ?? ""; }
  set className(value) { this.attributes.set("class", String(value)); }

  get children() {
    return this.childNodes.filter((node) => node instanceof Element);
  }

  get classList() {
    return {
      add: (name) => { this.className = this.className ? `${this.className} ${name}` : name; },
      contains: (name) => this.className.split(" ").includes(name),
    };
  }

  append(...nodes) {
    for (const node of nodes) this.childNodes.push(typeof node === "string" ? new TextNode(node) : node);
  }

  replaceChildren(...nodes) {
    this.childNodes = [];
    this.append(...nodes);
  }

  get textContent() {
    return this.childNodes.map((node) => node.textContent).join("");
  }

  set textContent(text) {
    this.childNodes = text === "" ? [] : [new TextNode(String(text))];
  }

  setAttribute(name, value) {
    this.attributes.set(name, String(value));
  }

  getAttribute(name) {
    return this.attributes.get(name) ?? null;
  }

  addEventListener(type, listener) {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), listener]);
  }

  click() {
    for (const listener of this.listeners.get("click") ?? []) listener({ type: "click", target: this });
  }
}

export function installDocument() {
  globalThis.document = { createElement: (tag) => new Element(tag) };
}

// An element as nested arrays, for a test to compare whole: its tag (with
// its id after # and classes after dots), then its children, text as strings.
export function shape(element) {
  const id = element.id ? `#${element.id}` : "";
  const classes = element.className ? `.${element.className.split(" ").join(".")}` : "";
  return [`${element.tagName.toLowerCase()}${id}${classes}`,
    ...element.childNodes.map((node) => (node instanceof Element ? shape(node) : node.textContent))];
}
