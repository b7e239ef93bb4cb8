#include "workflow/host.h"

namespace mivra::workflow {

// Everything is built inside one function so that scripts see only what it
// stores on the global object. The intrinsics it relies on are taken before
// the script runs, so a script that replaces them cannot change how agent
// calls are made.
const char* const kPrelude = R"js(
(function (g) {
  'use strict';
  var P = Promise, J = JSON;
  var agentSync = g.__agentSync, agentBatch = g.__agentBatch, runWorkflow = g.__workflow;
  var hostLog = g.__log, hostPhase = g.__phase, budgetTotal = g.__budgetTotal, budgetSpent = g.__budgetSpent;

  function text(v) { return v === null || v === undefined ? '' : String(v); }

  g.__wfPhase = '';
  g.phase = function (title) { g.__wfPhase = text(title); hostPhase(g.__wfPhase); };
  g.log = function (message) { hostLog(text(message)); };

  function buildPayload(prompt, opts) {
    opts = opts || {};
    return J.stringify({
      prompt: text(prompt),
      label: opts.label || '',
      phase: opts.phase || g.__wfPhase || '',
      model: opts.model || '',
      schema: opts.schema || null,
      capabilities: opts.capabilities || null,
      max_tool_iters: opts.max_tool_iters || 0,
      max_tool_calls: opts.max_tool_calls || 0
    });
  }

  // A deferred call runs nothing until it is awaited; every then() is a new
  // call with a new sequence number.
  g.agent = function (prompt, opts) {
    var d = { __wfPayload: buildPayload(prompt, opts), __wfSchema: !!(opts && opts.schema) };
    d.then = function (onFulfilled, onRejected) {
      var p;
      try {
        var out = agentSync(d.__wfPayload);
        p = P.resolve(d.__wfSchema ? J.parse(out) : out);
      } catch (e) {
        p = P.reject(e);
      }
      return p.then(onFulfilled, onRejected);
    };
    d.catch = function (onRejected) { return d.then(undefined, onRejected); };
    d.finally = function (cb) {
      return d.then(function (v) { cb(); return v; }, function (e) { cb(); throw e; });
    };
    return d;
  };

  function isDeferred(v) { return v !== null && typeof v === 'object' && typeof v.__wfPayload === 'string'; }
  function orNull(p) { return P.resolve(p).then(function (v) { return v; }, function () { return null; }); }

  g.parallel = function (thunks) {
    var list = thunks || [];
    var values = [];
    for (var i = 0; i < list.length; i++) values.push(list[i]());
    if (values.length > 0 && values.every(isDeferred)) {
      var out = J.parse(agentBatch(J.stringify(values.map(function (v) { return v.__wfPayload; }))));
      return P.resolve(out.map(function (e, k) {
        if (!e.ok) return null;
        if (!values[k].__wfSchema) return e.result;
        try { return J.parse(e.result); } catch (err) { return null; }
      }));
    }
    return P.all(values.map(orNull));
  };

  g.pipeline = function (items) {
    var stages = Array.prototype.slice.call(arguments, 1);
    var list = items || [];
    return P.all(Array.prototype.map.call(list, function (item, i) {
      var p = P.resolve(item);
      stages.forEach(function (stage) {
        p = p.then(function (prev) { return stage(prev, item, i); });
      });
      return orNull(p);
    }));
  };

  var budget = {
    spent: function () { return budgetSpent(); },
    remaining: function () {
      var t = budgetTotal();
      return t < 0 ? Infinity : Math.max(0, t - budgetSpent());
    }
  };
  Object.defineProperty(budget, 'total', {
    enumerable: true,
    get: function () { var t = budgetTotal(); return t < 0 ? null : t; }
  });
  g.budget = budget;

  g.workflow = function (name, args) {
    try {
      return P.resolve(runWorkflow(text(name), J.stringify(args === undefined ? null : args)));
    } catch (e) {
      return P.reject(e);
    }
  };

  // Results are matched to calls by order alone, so a rerun must make the
  // same calls in the same order: nothing may depend on chance or the clock.
  Math.random = function () { throw new Error('workflow: Math.random() 不可用(会破坏 resume 确定性)'); };
  Date.now = function () { throw new Error('workflow: Date.now() 不可用(会破坏 resume 确定性)'); };
})(globalThis);
)js";

}  // namespace mivra::workflow
