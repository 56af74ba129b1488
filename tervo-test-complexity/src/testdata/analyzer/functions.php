<?php
function first($a) { return $a; }
