; LINE.COM: writes one line of text to standard output and ends with an
; exit code of its own: the demo workstation's programs, each of which says
; which file it is and where it lives.
;
; The program that writes the image appends its data right after the code,
; in this order:
;   code    db  the exit code (ERRORLEVEL)
;   length  dw  the length of the text in bytes
;   text        the text, with its CR LF
; The text is written with one call (INT 21h function 40h), so it may hold
; any byte, '$' among them.

        cpu     8086
        org     100h

        mov     ah, 40h                 ; write to a handle
        mov     bx, 1                   ; BX = standard output
        mov     cx, [length]            ; CX = how many bytes
        mov     dx, text                ; DS:DX = the bytes
        int     21h
        mov     ah, 4Ch                 ; end the program
        mov     al, [code]              ; AL = the exit code
        int     21h

code:                                   ; the appended data, as above
length  equ     code + 1
text    equ     code + 3
