#include "report/html_assets.h"

// The hash covers exactly the bytes of kPageScript as written between the script tags, including
// the raw string's leading and trailing newlines. Any edit there, even to whitespace, changes it.
// writeRunHtml wraps it in single quotes as the policy's script-src source.
const char kPageScriptHash[] = "sha256-fiuob3TwjUa4/gahuWG4V4GVwt02GyNRVQLW9NPRuSk=";

// Colours are custom properties, redefined for a dark colour scheme. Lines of class p are problem
// lines: with po on the body, every other tree line gets content-visibility hidden and a zero
// size. Hidden lines stay display:list-item, so only content-visibility removes them. The fold
// triangles appear only under .js, so a page without its script shows no markers. Printing shows
// every folded list and drops the bar, the go links and the copy button. It shows #pn only when
// the script has filled it.
const char kPageStyle[] = R"(
:root{color-scheme:light dark;--fg:#111;--bg:#fff;--dim:#666;--line:#bbb;--ok:#1b7f3b;--okb:#e7f4ea;--bad:#b00020;--badb:#fdecee;--on:#fff;--fd:#1b5e20;--a:#0645ad}
@media(prefers-color-scheme:dark){:root{--fg:#e8e8e8;--bg:#121212;--dim:#aaa;--line:#555;--ok:#5fd38a;--okb:#0f2d18;--bad:#ff8a9a;--badb:#3a1016;--on:#000;--fd:#7bd88f;--a:#8ab4f8}}
body{font:14px/1.45 system-ui,sans-serif;margin:1em 2em;color:var(--fg);background:var(--bg);overflow-wrap:anywhere}
a{color:var(--a)}
h1{font-size:1.35em;margin:.2em 0 .4em}
h2{font-size:1.1em;margin:1.2em 0 .4em}
code{font:13px ui-monospace,Menlo,Consolas,monospace}
.v{font-size:1.2em;font-weight:600;padding:.4em .7em;border-left:.4em solid;margin:.4em 0 .8em}
.v::first-letter{text-transform:uppercase}
.bad{border-color:var(--bad);background:var(--badb)}
.ok{border-color:var(--ok);background:var(--okb)}
.h{border-collapse:collapse}
.h th{text-align:left;font-weight:600;padding:0 1em 0 0;vertical-align:top}
.l{white-space:pre-wrap}
.l b,.l code{unicode-bidi:isolate}
.pa{user-select:all}
em{font-style:normal;font-weight:600}
em.e{color:var(--on);background:var(--bad);padding:0 .25em;border-radius:3px}
.f>.l>em:first-child{color:var(--fd)}
.s{color:var(--dim)}
.counts{padding-left:1.2em}
#tree,#tree ul{list-style:none;margin:0;padding-left:1.5em}
#tree{padding-left:0}
#tree ul{border-left:1px dotted var(--line);content-visibility:auto;contain-intrinsic-size:auto 3em}
#tree .l{font:13px/1.5 ui-monospace,Menlo,Consolas,monospace}
#tree [aria-expanded=false]>ul{display:none}
.js #tree .k>.l{cursor:pointer}
.js #tree .l::before{content:"   "}
.js #tree .k>.l::before{content:"\25BE  "}
.js #tree [aria-expanded=false]>.l::before{content:"\25B8  "}
#tree li[hidden]{display:list-item}
#tree li[hidden],.po #tree li:not(.p){content-visibility:hidden;contain-intrinsic-size:0 0}
#tree li:focus{outline:0}
#tree li:focus>.l,:focus-visible{outline:2px solid #e08000}
#bar{position:sticky;top:0;background:var(--bg);padding:.5em 0;border-bottom:1px solid var(--line);z-index:1}
#bar input[type=search]{width:20em;max-width:90%}
#bar label{margin-right:1em}
:target{outline:2px solid #e08000}
#pn{display:none}
@media print{
#bar,.go,#cp{display:none}
body{margin:0;font-size:10pt}
a{color:inherit;text-decoration:none}
#tree ul{content-visibility:visible}
#tree [aria-expanded=false]>ul{display:block}
.js #tree .l::before{content:none}
em.e{color:#000;background:none;border:1px solid #000}
#pn:not(:empty){display:block;font-weight:600;border:2px solid #000;padding:.3em .6em}
}
)";

// Filtering, folding, the keyboard and copying a path: the tree is complete
// without it. Folding is the script's, not <details>': a browser takes
// seconds to hide ten thousand of those at once, and a filter hides most of
// a tree. For the same reason lines are hidden by content-visibility, not
// display: the browser keeps their layout instead of tearing it down and
// building it again. Lists of elements are taken once, as fixed arrays: a
// list the document keeps live is walked again from its start after each
// change. A line's fold is its aria-expanded, which the style follows.
const char kPageScript[] = R"(
(function(){
var d=document,t=d.getElementById('tree'),b=d.getElementById('bar');
if(!t||!b)return;
var q=d.getElementById('q'),po=d.getElementById('po'),n=d.getElementById('n'),pn=d.getElementById('pn');
var items,texts,up,end,at=new Map(),ks=[],shown='',timer=0,cur,cp=d.createElement('button');
b.hidden=false;
d.documentElement.className='js';
items=Array.prototype.slice.call(t.getElementsByTagName('li'));
var m=items.length;
texts=new Array(m);up=new Int32Array(m);end=new Int32Array(m);
t.setAttribute('role','tree');
for(var i=0;i<m;i++){
var li=items[i],p=li.parentElement;
at.set(li,i);end[i]=i+1;
li.setAttribute('role','treeitem');
if(p!==t)p.setAttribute('role','group');
if(li.classList.contains('k')){li.setAttribute('aria-expanded','true');ks.push(li);}
p=p.closest('li');
up[i]=p?at.get(p):-1;
}
for(i=m;i-->0;)if(up[i]>=0&&end[up[i]]<end[i])end[up[i]]=end[i];
cp.type='button';cp.id='cp';cp.textContent='copy path';
function open(li,o){if(li.classList.contains('k'))li.setAttribute('aria-expanded',o);}
function closed(li){return li.getAttribute('aria-expanded')==='false';}
function note(){
var w=[];
if(po.checked)w.push('"problems only"');
if(shown)w.push('the filter \u201C'+shown+'\u201D');
pn.textContent=w.length?'Part of the tree: printed with '+w.join(' and ')+' on, the other lines left out.':'';
}
function filter(){
var s=q.value.trim().toLowerCase(),keep=new Uint8Array(m),c=0,i,j;
if(s)for(i=0;i<m;i++){
if(!texts[i])texts[i]=items[i].firstElementChild.textContent.toLowerCase();
if(texts[i].indexOf(s)<0)continue;
c++;
for(j=i;j>=0&&!keep[j];j=up[j]){keep[j]=1;if(j!==i)open(items[j],true);}
}
for(i=0;i<m;i++){var h=!!s&&!keep[i];if(items[i].hidden!==h)items[i].hidden=h;}
n.textContent=s?c+(c===1?' line matches':' lines match'):'';
shown=s?q.value.trim():'';
note();
}
function only(on){po.checked=on;d.body.classList.toggle('po',on);note();}
function vis(j){return items[j].firstElementChild.checkVisibility();}
// One tab stop: the line last moved to.
function go(j,f){
if(j<0||j>=m)return;
if(cur)cur.removeAttribute('tabindex');
cur=items[j];cur.tabIndex=0;
var pa=cur.querySelector(':scope>.l .pa');
if(pa)cur.firstElementChild.after(cp);else cp.remove();
if(f)cur.focus();
}
function key(ev){
var j=at.get(cur),k=ev.key,li=cur;
if(k==='ArrowDown'){j=closed(li)?end[j]:j+1;while(j<m&&!vis(j))j=end[j];}
else if(k==='ArrowUp'){j--;while(j>=0&&!vis(j))j--;}
else if(k==='ArrowRight'){if(closed(li))return open(li,true),ev.preventDefault();if(li.classList.contains('k'))j++;}
else if(k==='ArrowLeft'){if(li.classList.contains('k')&&!closed(li))return open(li,false),ev.preventDefault();j=up[j];}
else if(k==='Home'){j=0;while(j<m&&!vis(j))j=end[j];}
else if(k==='End'){j=m-1;while(j>=0&&!vis(j))j--;}
else if(k==='Enter'||k===' '){open(li,closed(li));}
else return;
ev.preventDefault();
if(j!==at.get(cur)&&j>=0&&j<m&&vis(j)){go(j,1);cur.firstElementChild.scrollIntoView({block:'nearest'});}
}
// Lists are drawn when scrolled to, from estimated sizes until then: a
// line scrolled to moves as those above it are drawn. It is brought back
// below the bar until it stays put.
function reveal(x){
var e=x.tagName==='LI'?x.firstElementChild:x,calm=0,left=120;
(function settle(){
var top=b.getBoundingClientRect().bottom+4,r=e.getBoundingClientRect();
if(r.top<top-1||r.bottom>innerHeight){scrollBy(0,r.top-top);calm=0;}
if(++calm<4&&--left)requestAnimationFrame(settle);
})();
}
go(0);
t.addEventListener('keydown',function(ev){if(ev.target===cur)key(ev);});
t.addEventListener('click',function(ev){
if(ev.target===cp){
var r=d.createRange(),s=getSelection();
r.selectNodeContents(cur.querySelector('.pa'));s.removeAllRanges();s.addRange(r);
d.execCommand('copy');
return;
}
var l=ev.target.closest('.l');
if(!l||ev.target.closest('a'))return;
li=l.parentElement;
if(li.classList.contains('k')&&!getSelection().toString())open(li,closed(li));
go(at.get(li),1);
});
q.addEventListener('input',function(){clearTimeout(timer);timer=setTimeout(filter,150);});
po.addEventListener('change',function(){only(po.checked);});
d.getElementById('ex').addEventListener('click',function(){for(var i=0;i<ks.length;i++)open(ks[i],true);});
d.getElementById('col').addEventListener('click',function(){for(var i=0;i<ks.length;i++)open(ks[i],false);});
d.addEventListener('click',function(ev){
var a=ev.target.closest&&ev.target.closest('a[href^="#"]');
if(!a)return;
var x=d.getElementById(a.getAttribute('href').slice(1));
if(!x)return;
if(x.closest('[hidden]')){q.value='';filter();}
if(po.checked&&!x.closest('.p'))only(false);
for(var p=x.parentElement;p;p=p.parentElement)if(p.tagName==='LI')open(p,true);
if(x.closest('#tree'))go(at.get(x.closest('li')));
d.documentElement.style.scrollPaddingTop=b.offsetHeight+8+'px';
requestAnimationFrame(function(){reveal(x);});
});
})();
)";
