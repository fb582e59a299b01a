#include "report/html_assets.h"

const char kPageScriptHash[] = "sha256-R28r/SHrlxBDyPG5N9NO651wtU+BRBSF9onXV2DkfK4=";

const char kPageStyle[] = R"(
:root{color-scheme:light}
body{font:14px/1.45 system-ui,sans-serif;margin:1em 2em;color:#111;background:#fff}
h1{font-size:1.35em;margin:.2em 0 .4em}
h2{font-size:1.1em;margin:1.2em 0 .4em}
code{font:13px ui-monospace,Menlo,Consolas,monospace}
.v{font-size:1.2em;font-weight:600;padding:.4em .7em;border-left:.4em solid;margin:.4em 0 .8em}
.v::first-letter{text-transform:uppercase}
.bad{border-color:#b00020;background:#fdecee}
.ok{border-color:#1b7f3b;background:#e7f4ea}
.h{border-collapse:collapse}
.h th{text-align:left;font-weight:600;padding:0 1em 0 0;vertical-align:top}
.l{white-space:pre-wrap;overflow-wrap:anywhere}
.l b,.l code{unicode-bidi:isolate}
em{font-style:normal;font-weight:600}
em.e{color:#fff;background:#b00020;padding:0 .25em;border-radius:3px}
.f>.l>em:first-child{color:#1b5e20}
.s{color:#666}
.counts{padding-left:1.2em}
#tree,#tree ul{list-style:none;margin:0;padding-left:1.5em}
#tree{padding-left:0}
#tree ul{border-left:1px dotted #bbb;content-visibility:auto;contain-intrinsic-size:auto 3em}
#tree .l{font:13px/1.5 ui-monospace,Menlo,Consolas,monospace}
#tree .c>ul{display:none}
.js #tree .k>.l{cursor:pointer}
.js #tree .l::before{content:"   "}
.js #tree .k>.l::before{content:"\25BE  "}
.js #tree .c>.l::before{content:"\25B8  "}
#tree li[hidden]{display:list-item}
#tree li[hidden],.po #tree li:not(.p){content-visibility:hidden;contain-intrinsic-size:0 0}
#bar{position:sticky;top:0;background:#fff;padding:.5em 0;border-bottom:1px solid #ccc;z-index:1}
#bar input[type=search]{width:20em}
#bar label{margin-right:1em}
:target{outline:2px solid #e08000}
#pn{display:none}
@media print{
#bar,.go{display:none}
body{margin:0;font-size:10pt}
a{color:inherit;text-decoration:none}
#tree ul{content-visibility:visible}
#tree .c>ul{display:block}
.js #tree .l::before{content:none}
em.e{color:#000;background:none;border:1px solid #000}
#pn:not(:empty){display:block;font-weight:600;border:2px solid #000;padding:.3em .6em}
}
)";

// Filtering and folding only: the tree is complete without it. Folding is
// the script's, not <details>': a browser takes seconds to hide ten
// thousand of those at once, and a filter hides most of a tree. For the
// same reason lines are hidden by content-visibility, not display: the
// browser keeps their layout instead of tearing it down and building it
// again. Lists of elements are taken once, as fixed arrays: a list the
// document keeps live is walked again from its start after each change.
const char kPageScript[] = R"(
(function(){
var d=document,t=d.getElementById('tree'),b=d.getElementById('bar');
if(!t||!b)return;
var q=d.getElementById('q'),po=d.getElementById('po'),n=d.getElementById('n'),pn=d.getElementById('pn');
var items=null,texts,up,ks=null,shown='',timer=0;
b.hidden=false;
d.documentElement.className='js';
function prepare(){
items=Array.prototype.slice.call(t.getElementsByTagName('li'));
var m=items.length,at=new Map();
texts=new Array(m);up=new Int32Array(m);
for(var i=0;i<m;i++){
var li=items[i],e=li.firstElementChild,p=li.parentElement.closest('li');
at.set(li,i);
texts[i]=e?e.textContent.toLowerCase():'';
up[i]=p?at.get(p):-1;
}
}
function note(){
var w=[];
if(po.checked)w.push('"problems only"');
if(shown)w.push('the filter \u201C'+shown+'\u201D');
pn.textContent=w.length?'Part of the tree: printed with '+w.join(' and ')+' on, the other lines left out.':'';
}
function filter(){
if(!items)prepare();
var s=q.value.trim().toLowerCase(),m=items.length,keep=new Uint8Array(m),c=0,i,j;
if(s)for(i=0;i<m;i++){
if(texts[i].indexOf(s)<0)continue;
c++;
for(j=i;j>=0&&!keep[j];j=up[j]){
keep[j]=1;
if(j!==i)items[j].classList.remove('c');
}
}
for(i=0;i<m;i++){var h=!!s&&!keep[i];if(items[i].hidden!==h)items[i].hidden=h;}
n.textContent=s?c+(c===1?' line matches':' lines match'):'';
shown=s?q.value.trim():'';
note();
}
function fold(open){
if(!ks)ks=Array.prototype.slice.call(t.getElementsByClassName('k'));
for(var i=0;i<ks.length;i++)ks[i].classList.toggle('c',!open);
}
function only(on){po.checked=on;d.body.classList.toggle('po',on);note();}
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
t.addEventListener('click',function(ev){
var l=ev.target.closest('.l');
if(l&&!ev.target.closest('a')&&l.parentElement.classList.contains('k'))l.parentElement.classList.toggle('c');
});
q.addEventListener('input',function(){clearTimeout(timer);timer=setTimeout(filter,150);});
po.addEventListener('change',function(){only(po.checked);});
d.getElementById('ex').addEventListener('click',function(){fold(true);});
d.getElementById('col').addEventListener('click',function(){fold(false);});
d.addEventListener('click',function(ev){
var a=ev.target.closest&&ev.target.closest('a[href^="#"]');
if(!a)return;
var x=d.getElementById(a.getAttribute('href').slice(1));
if(!x)return;
if(x.closest('[hidden]')){q.value='';filter();}
if(po.checked&&!x.closest('.p'))only(false);
for(var p=x.parentElement;p;p=p.parentElement)p.classList.remove('c');
d.documentElement.style.scrollPaddingTop=b.offsetHeight+8+'px';
requestAnimationFrame(function(){reveal(x);});
});
})();
)";
