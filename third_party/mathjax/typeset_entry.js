// The typesetter the program runs in QJSEngine: TeX in, one SVG out, offline. Every glyph
// is an inline path (no font cache, no components loaded at run time); text of \text{}
// stays one <text> run in the board's font so Qt shapes it (Arabic included).
import {mathjax} from 'mathjax-full/js/mathjax.js';
import {TeX} from 'mathjax-full/js/input/tex.js';
import {SVG} from 'mathjax-full/js/output/svg.js';
import {liteAdaptor} from 'mathjax-full/js/adaptors/liteAdaptor.js';
import {RegisterHTMLHandler} from 'mathjax-full/js/handlers/html.js';
import 'mathjax-full/js/input/tex/base/BaseConfiguration.js';
import 'mathjax-full/js/input/tex/ams/AmsConfiguration.js';
import 'mathjax-full/js/input/tex/newcommand/NewcommandConfiguration.js';
import 'mathjax-full/js/input/tex/boldsymbol/BoldsymbolConfiguration.js';
import 'mathjax-full/js/input/tex/cancel/CancelConfiguration.js';
import 'mathjax-full/js/input/tex/color/ColorConfiguration.js';

// QJSEngine's interpreter makes two things MathJax does all the time very slow; both are
// replaced by equivalents before anything is typeset (the SVG stays the same to the byte).
//
// Adding a property to an object that is another object's prototype walks every object
// shape of the engine, about 150 microseconds with MathJax loaded. Each MathJax node made
// three such additions (the defaults of its attributes, then every inherited value). The
// defaults now go in before the object becomes a prototype, and an inherited value that is
// new gives the node's attributes a new, filled prototype instead.
const attributesModule = require('mathjax-full/js/core/MmlTree/Attributes.js');
const SlowAttributes = attributesModule.Attributes;
function Attributes(defaults, global) {
  this.global = global;
  this.defaults = Object.assign(Object.create(global), defaults);
  this.inherited = Object.create(this.defaults);
  this.attributes = Object.create(this.inherited);
}
Attributes.prototype = SlowAttributes.prototype;
Attributes.prototype.setInherited = function (name, value) {
  if (Object.prototype.hasOwnProperty.call(this.inherited, name)) {
    this.inherited[name] = value;
    return;
  }
  const inherited = Object.assign(Object.create(this.defaults), this.inherited);
  inherited[name] = value;
  Object.setPrototypeOf(this.attributes, inherited);
  this.inherited = inherited;
};
attributesModule.Attributes = Attributes;

// The engine's own array iterator costs about 2.5 microseconds a step; MathJax's compiled
// loops and destructuring step through arrays everywhere.
function ArrayIterator(array) {
  this.array = array;
  this.index = 0;
}
ArrayIterator.prototype.next = function () {
  const array = this.array;
  if (array !== undefined && this.index < array.length) {
    return {value: array[this.index++], done: false};
  }
  this.array = undefined;
  return {value: undefined, done: true};
};
ArrayIterator.prototype[Symbol.iterator] = function () { return this; };
Object.defineProperty(Array.prototype, Symbol.iterator, {
  value: function values() { return new ArrayIterator(this); },
  writable: true,
  configurable: true,
});

// MathJax's own x-height: with it, text nodes are 1000 px, one em of the viewBox.
const EX_PER_EM = 0.442;
const EM_PX = 16;

function firstFamily(list) {
  return String(list || '').split(',')[0].trim().replace(/^["']|["']$/g, '');
}

// measurer.width(text, family, italic, bold): the advance at 1000 px, from C++.
globalThis.velnorCreateTypesetter = function (measurer, textFamily) {
  const adaptor = liteAdaptor({fontSize: EM_PX});
  const fontOf = (node, name) => adaptor.getStyle(node, name) || adaptor.getAttribute(node, name) || '';
  // The lite DOM guesses 0.6 em a character; the real width keeps text from overlapping.
  adaptor.nodeSize = function (node) {
    const family = firstFamily(fontOf(node, 'font-family')) || textFamily;
    const italic = fontOf(node, 'font-style') === 'italic';
    const bold = fontOf(node, 'font-weight') === 'bold';
    const width = measurer.width(adaptor.textContent(node), family, italic, bold);
    return [width / 1000, 0.8];
  };
  RegisterHTMLHandler(adaptor);
  const tex = new TeX({
    packages: ['base', 'ams', 'newcommand', 'boldsymbol', 'cancel', 'color'],
    // A TeX error would otherwise be drawn as a red box; the caller wants to know instead.
    formatError: (jax, error) => { throw error; },
  });
  const svg = new SVG({fontCache: 'none', mtextFont: textFamily});
  const doc = mathjax.document('', {InputJax: tex, OutputJax: svg});
  const options = {display: true, em: EM_PX, ex: EM_PX * EX_PER_EM, containerWidth: 80 * EM_PX};
  // TeX errors are not Error instances, so the answer is an object either way.
  return function (latex) {
    try {
      const node = doc.convert(String(latex), options);
      return {svg: adaptor.innerHTML(node)};
    } catch (error) {
      const message = error && error.message ? String(error.message) : String(error);
      return {error: message || 'unknown error'};
    }
  };
};
