// The viewer's own page scripts. They run in the web view's application world, apart from the page (whose
// scripts are off), so their globals (window.lkM, window.lkI) persist between calls but are unseen by it.
#include <fmt/format.h>

#include "lk-app/betrachter/betrachter.h"

namespace betrachter {

// Returns the label text. A new query, or a first mark that is no longer in the visible box,
// unwraps the old marks, rejoins the text nodes and collects hits afresh. A hit can span several
// nodes, so an entry of M is a list of marks. Pieces whose length changes in lower case are
// skipped, as offsets would not fit. Wrapping runs from the last hit to the first, so splitText()
// leaves earlier offsets valid. Otherwise the index wraps round: with 3 hits, index 0 and step -1
// give (0 - 1 + 3) % 3 = 2, "3 von 3".
const std::string_view SUCH_SKRIPT = R"JS((function (q, schritt, nur, neu) {
  var body = document.body;
  var md = body.classList.contains('md');
  var box = document.getElementById(md ? 'md' : 'text');
  var M = window.lkM;
  var veraltet = !M || (M.length > 0 && !(box && box.contains(M[0][0])));
  if (neu || veraltet) {
    var alte = document.querySelectorAll('mark.lk');
    for (var i = 0; i < alte.length; i++) {
      var m = alte[i], p = m.parentNode;
      while (m.firstChild) p.insertBefore(m.firstChild, m);
      p.removeChild(m);
      p.normalize();
    }
    var markiert = document.querySelectorAll('.lkt');
    for (var i = 0; i < markiert.length; i++) markiert[i].classList.remove('lkt');
    M = [];
    window.lkI = 0;
    if (q !== '' && box) {
      var stuecke = [];
      var textknoten = function (wurzel) {
        var w = document.createTreeWalker(wurzel, NodeFilter.SHOW_TEXT), n, liste = [];
        while ((n = w.nextNode())) liste.push(n);
        return liste;
      };
      if (md) {
        var alle = textknoten(box);
        for (var i = 0; i < alle.length; i++) stuecke.push([alle[i]]);
      } else {
        var zellen = box.querySelectorAll('.t');
        for (var i = 0; i < zellen.length; i++) stuecke.push(textknoten(zellen[i]));
      }
      var ql = q.toLowerCase();
      for (var s = 0; s < stuecke.length; s++) {
        var knoten = stuecke[s];
        if (!knoten.length) continue;
        var text = '', anfang = [];
        for (var k = 0; k < knoten.length; k++) { anfang.push(text.length); text += knoten[k].data; }
        var klein = text.toLowerCase();
        if (klein.length !== text.length) continue;
        var treffer = [], ab = 0, f;
        while (ql.length && (f = klein.indexOf(ql, ab)) >= 0) { treffer.push(f); ab = f + ql.length; }
        if (!treffer.length) continue;
        var gruppen = [];
        for (var t = treffer.length - 1; t >= 0; t--) {
          var a = treffer[t], e = a + ql.length, gruppe = [];
          for (var k = knoten.length - 1; k >= 0; k--) {
            var ka = anfang[k], ke = ka + knoten[k].data.length;
            if (ke <= a || ka >= e) continue;
            var von = Math.max(a, ka) - ka, bis = Math.min(e, ke) - ka, n = knoten[k];
            if (bis < n.data.length) n.splitText(bis);
            var mitte = von > 0 ? n.splitText(von) : n;
            var mark = document.createElement('mark');
            mark.className = 'lk';
            mitte.parentNode.insertBefore(mark, mitte);
            mark.appendChild(mitte);
            gruppe.unshift(mark);
          }
          gruppen.unshift(gruppe);
        }
        for (var g = 0; g < gruppen.length; g++) M.push(gruppen[g]);
        var huelle = knoten[0].parentNode;
        if (md) { while (huelle && huelle.parentNode !== box) huelle = huelle.parentNode; }
        else { while (huelle && !(huelle.classList && huelle.classList.contains('z'))) huelle = huelle.parentNode; }
        if (huelle && huelle.classList) huelle.classList.add('lkt');
      }
    }
    window.lkM = M;
  } else if (M.length) {
    window.lkI = ((window.lkI || 0) + schritt + M.length) % M.length;
  }
  body.classList.toggle('nurtreffer', nur && q !== '');
  var akt = document.querySelectorAll('mark.lk.akt');
  for (var i = 0; i < akt.length; i++) akt[i].classList.remove('akt');
  var I = window.lkI || 0;
  if (M.length) {
    for (var i = 0; i < M[I].length; i++) M[I][i].classList.add('akt');
    M[I][0].scrollIntoView({block: 'center'});
  }
  if (q === '') return '';
  return M.length ? (I + 1) + ' von ' + M.length : 'keine Treffer';
}))JS";

const std::string_view POSITIONS_SKRIPT = R"JS((function () {
  var y = Math.round(window.scrollY);
  if (document.body.classList.contains('md')) {
    var h = document.querySelectorAll('#md [id^="lkg"]'), k = -1;
    for (var i = 0; i < h.length; i++) {
      if (h[i].getBoundingClientRect().top <= 80) k = parseInt(h[i].id.substring(3), 10); else break;
    }
    return 'm' + k + '@' + y;
  }
  var z = document.querySelectorAll('#text .z'), lo = 0, hi = z.length;
  while (lo < hi) {
    var mitte = (lo + hi) >> 1;
    if (z[mitte].getBoundingClientRect().bottom > 12) hi = mitte; else lo = mitte + 1;
  }
  return 't' + (lo < z.length ? lo : -1) + '@' + y;
})())JS";

// The script is an argument, not part of the format string, so its braces need no doubling.
// js_text() turns the query into a script literal, and fmt writes bools as true and false, which
// JavaScript reads as they are.
std::string such_aufruf(std::string_view q, int schritt, bool nur, bool neu) {
    return fmt::format("{}({}, {}, {}, {})", SUCH_SKRIPT, js_text(q), schritt, nur, neu);
}

// Scrolls the heading to 10 pixels below the top edge: at 300 in the view with a scroll of 500,
// the target is 790. A missing anchor does nothing.
std::string sprung_anker(std::size_t nummer) {
    return fmt::format("(function(e){{if(e)window.scrollTo(0,Math.max(0,e.getBoundingClientRect().top+window.scrollY-10));}})"
                       "(document.getElementById('lkg{}'))",
                       nummer);
}

// The number is a zero-based index into the line elements. Past the end the lookup yields
// undefined and the page stays put.
std::string sprung_zeile(std::size_t zeile) {
    return fmt::format("(function(z){{var e=document.querySelectorAll('#text .z')[z];if(e)window.scrollTo(0,Math.max(0,"
                       "e.getBoundingClientRect().top+window.scrollY-6));}})({})",
                       zeile);
}

// With its second argument toggle() sets or removes the class instead of flipping it, so repeated
// calls give the same state.
std::string klassen_skript(bool md, bool nummern) {
    return fmt::format("document.body.classList.toggle('md', {}); document.body.classList.toggle('nummern', {});", md,
                       nummern);
}

}  // namespace betrachter
